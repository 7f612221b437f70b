// The page's offline worker: every file of the page is fetched from the network first
// and kept in a cache, and taken from the cache when the network fails, so after one
// visit the page runs offline (a classroom with poor Wi-Fi), and a new build served by
// the site replaces the kept one at the next visit made online.
'use strict';
const cacheName = 'pendulum-page';

self.addEventListener('install', function (event) {
  event.waitUntil(self.skipWaiting());
});

self.addEventListener('activate', function (event) {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', function (event) {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async function () {
    const cache = await caches.open(cacheName);
    try {
      const response = await fetch(request);
      // Only whole answers are kept; the address's query is the program's, not the file's.
      if (response.ok && response.status === 200)
        await cache.put(request.url.split('?')[0], response.clone());
      return response;
    } catch (failure) {
      const kept = await cache.match(request.url.split('?')[0]);
      if (kept) return kept;
      throw failure;
    }
  })());
});
