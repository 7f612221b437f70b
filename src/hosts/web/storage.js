// The program's working directory in the page: a folder per adapter under /pendulum,
// kept in the browser's IndexedDB, so each adapter's video.dat (its horizontal scale)
// outlives the visit and each adapter's address shows that adapter, set up on its first
// visit only. It is loaded before the program starts. The program makes every write of
// video.dat reach the disk with fsync, which under Asyncify stores the folder back into
// IndexedDB and resumes when that is done, so its atomic replacement of the file works
// here as on a disk.
//
// Without IndexedDB (some private windows), or when it does not answer within a second,
// /pendulum is a folder in memory: the program runs, and the page says that its settings
// will not be kept (Module.pendulumStorage).
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  const folder = Module['pendulumFolder'] || '/pendulum';
  const told = Module['pendulumStorage'] || function () {};
  FS.mkdir('/pendulum');
  let settled = false;
  function enter(kept, why) {
    if (settled) return;
    settled = true;
    if (!kept) {
      // A file system that never syncs: the program's fsync returns at once.
      try { FS.unmount('/pendulum'); } catch (e) { /* not mounted */ }
    }
    if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
    FS.chdir(folder);
    told(kept, why);
    if (kept && movedFromEarlierPages()) FS.syncfs(false, started);
    else started();
  }
  function started() { removeRunDependency('pendulum-storage'); }
  // Earlier pages kept one video.dat for every adapter in /pendulum itself: the adapter it
  // names gets it, so that its set-up and calibration are not asked again.
  function movedFromEarlierPages() {
    const earlier = '/pendulum/video.dat', own = folder + '/video.dat';
    if (!FS.analyzePath(earlier).exists || FS.analyzePath(own).exists) return false;
    const contents = FS.readFile(earlier);
    if (parseFloat(new TextDecoder().decode(contents)) !== Module['pendulumAdapterCode']) return false;
    FS.writeFile(own, contents);
    return true;
  }
  addRunDependency('pendulum-storage');
  let store = null;
  try {
    store = typeof indexedDB === 'object' && indexedDB ? indexedDB : null;
  } catch (e) {
    store = null; // a browser that forbids it throws on the very name
  }
  if (!store) {
    enter(false, 'this browser offers no IndexedDB here');
    return;
  }
  FS.mount(IDBFS, {}, '/pendulum');
  setTimeout(function () { enter(false, 'IndexedDB did not answer'); }, 1000);
  try {
    FS.syncfs(true, function (error) {
      if (error) enter(false, 'IndexedDB refused: ' + error);
      else enter(true, '');
    });
  } catch (error) {
    enter(false, 'IndexedDB refused: ' + error);
  }
});
