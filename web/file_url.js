// Opened as a file (a file:// address), the browser loads none of the
// page's modules: this plain script, which it does load, shows in the
// page's place what to run to serve it.
if (location.protocol === 'file:') {
  document.body.classList.add('file-url');
  document.getElementById('file-url-notice').hidden = false;
}
