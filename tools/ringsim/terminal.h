// The dock's line: a pseudo-terminal whose other end the program opens as
// it would open a real dock's port.
#pragma once

#include <string>

namespace ringsim {

class Terminal {
public:
    Terminal() = default;
    ~Terminal() { Close(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Open();
    // The master first: the program's end is hung up, as when the dock is pulled.
    void Close();
    int Master() const { return master_; }
    // Readable when programs have opened or closed the program's end.
    int OpensAndCloses() const { return watch_; }
    // Takes what OpensAndCloses() has to tell; when the last program has
    // closed the port, its exclusive mode ends with it.
    void TakeOpensAndCloses();
    // Tells the path on standard output, a line of its own.
    void Announce() const;

private:
    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;
    int opened_ = 0; // by programs, not by us
    std::string path_;
};

} // namespace ringsim
