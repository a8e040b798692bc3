// The test's stand-in for the password extension: it sends one request to
// the native host and resolves with the host's reply.
const HOST_NAME = "com.quillock.host_test";

self.askHost = (message) => chrome.runtime.sendNativeMessage(HOST_NAME, message);

// Sends the messages one after another over one long-lived port and resolves
// with the replies in order, or with what the browser reported when the
// port closed before every reply had come.
self.askHostOnPort = (messages) =>
  new Promise((resolve) => {
    const port = chrome.runtime.connectNative(HOST_NAME);
    const replies = [];
    port.onMessage.addListener((reply) => {
      replies.push(reply);
      if (replies.length === messages.length) {
        port.disconnect();
        resolve({ replies });
      } else {
        port.postMessage(messages[replies.length]);
      }
    });
    port.onDisconnect.addListener(() => {
      resolve({ replies, disconnected: chrome.runtime.lastError?.message ?? "disconnected" });
    });
    port.postMessage(messages[0]);
  });
