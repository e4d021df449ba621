#!/usr/bin/python3
"""The discovered GoogleTest tests carry every value of their list-valued
properties: the label content tests run with both variables of their
environment, the locale tests with both of theirs.

    discovered_properties.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

EXPECTED = {
    "Content.": ["LC_ALL=C", "TAVLEN_OEMCP="],
    "Locale.": ["LC_ALL=ru_RU.UTF-8", "TAVLEN_OEMCP="],
}


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    faults = []
    seen = {prefix: 0 for prefix in EXPECTED}
    for test in json.loads(listing)["tests"]:
        for prefix, wanted in EXPECTED.items():
            if not test["name"].startswith(prefix):
                continue
            seen[prefix] += 1
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            environment = properties.get("ENVIRONMENT", [])
            if isinstance(environment, str):
                environment = [environment]
            if sorted(environment) != sorted(wanted):
                faults.append(f"{test['name']}: ENVIRONMENT {environment}, expected {wanted}")
    faults += [f"no test named {prefix}*" for prefix, n in seen.items() if n == 0]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
