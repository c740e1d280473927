#include "BuiltInPage.h"

namespace calyra::service {
namespace {

const BuiltInFile page{"/index.html", "text/html; charset=utf-8", R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Calyra</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="stylesheet" href="/calyra-builtin.css">
<script defer src="/calyra-builtin.js"></script>
</head><body>
<h1>Calyra</h1>
<p>The service is running; the full page has not been built yet. Meanwhile the
reference library is listed here.</p>
<form id="login"><input id="code" size="70" placeholder="access code" aria-label="Access code">
<button>Sign in</button><p id="hint"><small></small></p></form>
<ul id="tracks"></ul><audio id="player" controls></audio>
</body></html>
)HTML"};

const BuiltInFile style{"/calyra-builtin.css", "text/css; charset=utf-8", R"CSS(
body{background:#211D18;color:#e8e2d8;font:15px/1.4 system-ui,sans-serif;margin:2em}
input,button{font:inherit}li{margin:.3em 0;cursor:pointer}small{color:#a99f90}
)CSS"};

const BuiltInFile script{"/calyra-builtin.js", "text/javascript; charset=utf-8", R"JS(
(function(){
var token = window.BV_authToken || '';
var hint = document.querySelector('#hint small');
window.BV_setAuthToken = function(t){ if (t && t !== token) { token = t; window.BV_authToken = t; load(); } };
fetch('/api/health').then(function(r){ return r.json(); }).then(function(h){
  if (h.accessCodeFile) hint.textContent = 'The access code is in ' + h.accessCodeFile + ' on the computer running the service.';
}).catch(function(){});
function load(){
  if (!token) return;
  fetch('/api/tracks', {headers: {Authorization: 'Bearer ' + token}}).then(function(r){
    if (r.status === 401) { token = ''; delete window.BV_authToken; hint.textContent = 'The stored access code was not accepted; sign in again.'; throw new Error('signed out'); }
    return r.json();
  }).then(function(body){
    var list = document.getElementById('tracks'); list.textContent = '';
    body.tracks.forEach(function(t){
      var li = document.createElement('li');
      li.textContent = t.artist + ' \u2013 ' + t.title + ' ';
      var s = document.createElement('small'); s.textContent = t.duration.toFixed(1) + ' s, ' + t.format;
      li.appendChild(s);
      li.onclick = function(){
        var q = 'token=' + encodeURIComponent(token);
        document.getElementById('player').src = t.raw + '&' + q;
        document.getElementById('player').play();
        window.BV_currentTrack = JSON.stringify({title: t.title, artist: t.artist, url: '',
          art: t.art ? location.origin + t.art + '&' + q : ''});
      };
      list.appendChild(li);
    });
  }).catch(function(){});
}
document.getElementById('login').onsubmit = function(e){
  e.preventDefault();
  fetch('/api/login', {method:'POST', headers:{'Content-Type':'application/json'},
    body: JSON.stringify({code: document.getElementById('code').value.trim()})})
  .then(function(r){ return r.ok ? r.json() : Promise.reject(); })
  .then(function(b){ token = b.token; window.BV_authToken = token; load(); })
  .catch(function(){ hint.textContent = 'That access code is not right.'; });
};
load();
})();
)JS"};

} // namespace

const BuiltInFile& builtInPage() { return page; }

const BuiltInFile* builtInAsset(const std::string& urlPath) {
  if (urlPath == style.urlPath)
    return &style;
  if (urlPath == script.urlPath)
    return &script;
  return nullptr;
}

} // namespace calyra::service
