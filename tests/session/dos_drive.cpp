/*
 * Gives tests a DOS drive C backed by a host directory, through DosFileSystem.
 */
#include "dos_drive.h"

#include "platform/desktop/dos_file_system.h"

TestDosDrive::TestDosDrive(const std::string& hostRoot)
    : inner_(std::make_unique<platform::host::DosFileSystem>(
          std::map<char, std::string>{{'C', hostRoot}})) {}

TestDosDrive::~TestDosDrive() = default;
