// The test's stand-in for the password extension: it sends one request to
// the native host and resolves with the host's reply.
const HOST_NAME = "com.quillock.host_test";

self.askHost = (message) => chrome.runtime.sendNativeMessage(HOST_NAME, message);
