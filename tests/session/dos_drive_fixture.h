// The scripted platform with a real DOS view of files: drive C is a fresh temporary host
// directory, and the program's current directory is C:\ZARN (or what a test sets).
#pragma once

#include <filesystem>
#include <string>

#include "session/session_state.h"
#include "session_fixture.h"
#include "temporary_drive.h"

class DosDriveFixture : public SessionFixture {
  protected:
    DosDriveFixture() { files = &drive; }

    void SetUp() override {
        SessionFixture::SetUp();
        session::state().programDirectory = "C:\\ZARN\\";
    }

    std::filesystem::path hostFile(const std::string& name) const { return drive.hostFile(name); }
    std::string hostText(const std::string& name) const { return drive.hostText(name); }
    void writeHostFile(const std::string& name, const std::string& bytes) const {
        drive.writeHostFile(name, bytes);
    }

    test_support::TemporaryDrive drive;
};
