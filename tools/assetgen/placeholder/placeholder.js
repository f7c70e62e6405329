// Stand-in for the web interface: shows that the bridge answers.
(function () {
  var log = document.getElementById('log');
  function line(text) { log.textContent += text + '\n'; }
  var bridge = window.__LAUNCHER_BRIDGE__;
  if (!bridge) { line('no bridge'); return; }
  bridge.invoke('plugin:app|version').then(function (v) { line('version ' + v); },
                                            function (e) { line('version failed: ' + e); });
})();
