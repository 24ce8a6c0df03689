#pragma once
// Opens another installed application, or its page in the application store when it is not installed.

#include <string>

#include "platform/behaviour.h"

namespace zk {

class OpenOtherApp : public Behaviour {
public:
    void OpenApp(std::string packageName);
    void OpenIOSApp(std::string appName);

    // The store's details page of a package (the package name percent-encoded).
    static std::string storePage(const std::string& packageName);
    static void describe(TypeBuilder<OpenOtherApp>& t);
};

}  // namespace zk
