// What another process sends over the instance socket, in the pieces it
// arrives in: the first byte sets the size of the pieces.

#include "FuzzSupport.h"

#include "app/shell/InstanceChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = 1 + data[0] * 37u;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string buffer;
    InstanceChannel::Message message;
    for (size_t at = 0; at < bytes.size() && message.state == InstanceChannel::Message::State::Incomplete;
         at += piece) {
        buffer.append(bytes, at, piece);
        message = InstanceChannel::readMessage(buffer);
    }
    fuzz::expect(buffer.size() < InstanceChannel::MaxMessageBytes + piece, "read on past the largest message");
    if (message.state == InstanceChannel::Message::State::Taken) {
        // An empty line is a plain start asking for the window to come to the front.
        fuzz::expect(message.url.empty() || InstanceChannel::isAcceptedURL(message.url), "took a URL it does not accept",
                     message.url);
        fuzz::expect(buffer == message.url + "\n", "took more or less than one line", buffer);
    }
    return 0;
}
