// The program's working directory in the page: /pendulum, kept in the browser's IndexedDB,
// so video.dat (the adapter and the horizontal scale) outlives the visit and the set-up
// runs on the first visit only. It is loaded before the program starts. The program makes
// every write of video.dat reach the disk with fsync, which under Asyncify stores the
// folder back into IndexedDB and resumes when that is done, so its atomic replacement of
// the file works here as on a disk.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  FS.mkdir('/pendulum');
  FS.mount(IDBFS, {}, '/pendulum');
  FS.chdir('/pendulum');
  addRunDependency('pendulum-storage');
  FS.syncfs(true, function (error) {
    // Without IndexedDB (some private windows) the folder lives as long as the page.
    if (error) err('pendulum: the stored settings cannot be read: ' + error);
    removeRunDependency('pendulum-storage');
  });
});
