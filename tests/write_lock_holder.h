// Another program that holds a SQLite database's write lock: a child process
// of the test that begins a write transaction (BEGIN IMMEDIATE, or BEGIN
// EXCLUSIVE, which keeps readers out too) and holds it until the object
// goes. Nothing is waited for by time: the child says when it holds the
// lock, and the end of a pipe lets it go.
#pragma once

#include "platform/sqlite_db.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

class WriteLockHolder {
public:
    WriteLockHolder(const std::string& path, bool exclusive = false) {
        int ready[2], release[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            korvi::SqliteDb db;
            const char held =
                db.Open(path, 0) && db.Execute(exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
            if (::write(ready[1], &held, 1) != 1) ::_exit(3);
            char end;
            while (::read(release[0], &end, 1) > 0) {
            }
            ::_exit(0); // the lock goes with the process
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 0;
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~WriteLockHolder() { Release(); }
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

    bool Held() const { return held_; }
    // Lets the lock go and waits until the child has ended.
    void Release() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        held_ = false;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};
