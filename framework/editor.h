// The editor object the framework embeds in the host's window.
#pragma once

namespace fw {

class Editor {
public:
    virtual ~Editor() = default;
};

} // namespace fw
