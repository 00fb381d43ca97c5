#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Programs that keep a window's place in the user's settings (the designer does) write below
// XDG_CONFIG_HOME: a test binary that includes this header keeps its settings in a temporary
// folder of its own for its whole run, never in the user's.
class ConfigHome : public ::testing::Environment
{
public:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit()); }

private:
    QTemporaryDir m_dir;
};

inline ::testing::Environment *const configHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);
