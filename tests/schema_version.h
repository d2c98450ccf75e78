// A SQLite file stamped with a schema version, as another korvi (a newer
// one, or one that knows the schema) would leave it.
#pragma once

#include "platform/sqlite_db.h"

#include <gtest/gtest.h>

#include <string>

inline void StampSchemaVersion(const std::string& file, int version) {
    korvi::SqliteDb db;
    ASSERT_TRUE(db.Open(file, 1000)) << file << ": " << db.Error();
    ASSERT_TRUE(db.SetUserVersion(version)) << file << ": " << db.Error();
}
