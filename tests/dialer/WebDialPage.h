// The provider's page the pop-up tests show: it dials 5550123 through the
// web dialing control as soon as the page's channel is there, and says in
// its title whether it could.
#pragma once

namespace dialertest {

constexpr const char* kDialPage = R"(<!doctype html><html><head><title>loading</title></head><body>
<script>
if (typeof qt === 'undefined' || !qt.webChannelTransport) {
  document.title = 'no channel';
} else {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    channel.objects.zemo.Call('5550123', function () { document.title = 'called'; });
  });
}
</script></body></html>)";

} // namespace dialertest
