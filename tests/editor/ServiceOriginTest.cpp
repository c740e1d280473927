#include "editor/ServiceOrigin.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (ServiceOrigin, DefaultsToTheLocalServiceAndFollowsTheEnvironment)
{
    const struct
    {
        const char* environment; // nullptr: unset
        const char* origin;
    } cases[] = {
        { nullptr, "http://127.0.0.1:47465" },
        { "", "http://127.0.0.1:47465" },
        { "http://127.0.0.1:5555", "http://127.0.0.1:5555" },
        { "https://calyra.example/", "https://calyra.example" },
    };

    const char* saved = std::getenv ("CALYRA_SERVICE_ORIGIN");
    const std::string savedValue = saved != nullptr ? saved : "";
    for (const auto& c : cases)
    {
        if (c.environment != nullptr)
            setenv ("CALYRA_SERVICE_ORIGIN", c.environment, 1);
        else
            unsetenv ("CALYRA_SERVICE_ORIGIN");
        EXPECT_EQ (serviceOrigin(), c.origin) << (c.environment != nullptr ? c.environment : "(unset)");
    }

    if (saved != nullptr)
        setenv ("CALYRA_SERVICE_ORIGIN", savedValue.c_str(), 1);
    else
        unsetenv ("CALYRA_SERVICE_ORIGIN");
}
