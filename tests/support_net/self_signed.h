#pragma once
// A self-signed certificate for 127.0.0.1, written as PEM files, for HTTPS tests.

#include <filesystem>

namespace zk::test {

struct CertificateFiles {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
};

// Writes cert.pem and key.pem into folder; throws std::runtime_error on failure.
CertificateFiles writeSelfSignedCertificate(const std::filesystem::path& folder);

}  // namespace zk::test
