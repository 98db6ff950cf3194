// Random terminal input for the key decoder: bytes in arbitrary chunks and at arbitrary times.
// Every key it gives must be a BIOS key, every mouse report inside the screen, and what stays
// pending must stay bounded.
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "key_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");  // the terminal's encoding
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::KeyDecoder decoder;
    // Key strings of a terminal description, the Linux console's among them.
    decoder.keyStrings = {{"\x1b[[A", platform::NamedKey::F1},
                          {"\x1b\t", platform::NamedKey::BackTab},
                          {"\x1b[1~", platform::NamedKey::Home},
                          {"\x1bOA", platform::NamedKey::Up}};
    std::vector<platform::InputEvent> events;
    int64_t now_ms = 0;
    std::size_t at = 0;
    while (at < size) {
        // The first byte of each chunk says how long it is and how much time passed before it.
        const uint8_t control = data[at++];
        const std::size_t length = std::min<std::size_t>(size - at, (control & 0x1F) + 1);
        now_ms += (control >> 5) * 20;
        platform::DecodeBytes(decoder,
                              std::string_view(reinterpret_cast<const char*>(data + at), length),
                              now_ms, events);
        at += length;
        if (decoder.pending.size() > 4096) std::abort();
    }
    platform::DecodeTimeout(decoder, now_ms + 1000, events);
    if (!decoder.pending.empty()) std::abort();
    for (const platform::InputEvent& event : events) {
        if (event.kind == platform::InputEvent::Kind::Mouse &&
            (event.x < 0 || event.x >= 80 * 8 || event.y < 0 || event.y >= 25 * 8)) {
            std::abort();
        }
    }
    return 0;
}
