#!/usr/bin/python3
"""What a CTest run left undone, read from its JUnit record (ctest --output-junit FILE).

  dev/ctest_summary.py FILE

Prints how many tests passed, failed, were skipped, did not run or are disabled, then
every test that did not pass with why:
  skipped    exit code 77 (SKIP_RETURN_CODE): the last lines of its output, where the
             scripts and the desktop sessions say what they are missing;
             GoogleTest's GTEST_SKIP (SKIP_REGULAR_EXPRESSION on "[  SKIPPED ]", or a
             case CTest counted as passed whose output says so): the skip's message;
  not run    a failed fixture or dependency, a missing executable: CTest's reason;
  disabled   DISABLED.
Exit status: 1 when the record is missing, unreadable or holds no test at all; under CI
(the variable CI set, and not "false") also 1 when any test was skipped, did not run or
is disabled; else 0 (failures are ctest's own exit status).
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] ", re.M)
# GoogleTest prints "<file>:<line>: Skipped", then the message, then "[  SKIPPED ] <test>".
GTEST_SKIP_MESSAGE = re.compile(r": Skipped\n(.*?)\n?\[  SKIPPED \] ", re.S)
LAST_LINES = 3


def under_ci():
    value = os.environ.get("CI", "")
    return value != "" and value.lower() != "false"


def gtest_reason(output):
    match = GTEST_SKIP_MESSAGE.search(output)
    if match is None:
        return None
    message = " | ".join(line.strip() for line in match.group(1).splitlines() if line.strip())
    return message or "GTEST_SKIP without a message"


def last_lines(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    return " | ".join(lines[-LAST_LINES:]) if lines else "no output"


FAILURE = re.compile(r"^(FAIL |\[  FAILED  \] |.*: Failure$)")
FAILURE_LINES = 24


def failure_lines(output):
    lines = output.splitlines()
    picked = []
    header = None  # a side-by-side run's "===== scenario NAME (exit N)", said once
    for i, line in enumerate(lines):
        if line.startswith("===== scenario "):
            header = line
        elif FAILURE.match(line):
            if header:
                picked.append(header)
                header = None
            picked.extend(lines[i:i + 3] if line.endswith("Failure") else lines[i:i + 2])
    if not picked:
        picked = lines[-FAILURE_LINES:]
    return [line[:300] for line in picked[:FAILURE_LINES]] or ["no output"]


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__, file=sys.stderr if len(argv) != 2 else sys.stdout)
        return 2
    path = argv[1]
    try:
        cases = ET.parse(path).getroot().iter("testcase")
        cases = list(cases)
    except (OSError, ET.ParseError) as error:
        print(f"ctest_summary: no readable test record ({error}): the test run did not finish",
              file=sys.stderr)
        return 1

    passed, failed, skipped, not_run, disabled = [], [], [], [], []
    for case in cases:
        name = case.get("name", "?")
        status = case.get("status", "")
        output = case.findtext("system-out") or ""
        skip = case.find("skipped")
        why = skip.get("message", "") if skip is not None else ""
        if status == "run":
            # A GoogleTest case that skipped exits 0: unless CTest was told to look for the
            # skip, it says "Passed".
            if GTEST_SKIPPED.search(output):
                skipped.append((name, gtest_reason(output) or last_lines(output)))
            else:
                passed.append(name)
        elif status == "fail":
            failed.append((name, output))
        elif status == "disabled":
            disabled.append((name, "DISABLED"))
        elif status == "notrun" and why == "SKIP_REGULAR_EXPRESSION_MATCHED":
            skipped.append((name, gtest_reason(output) or last_lines(output)))
        elif status == "notrun" and why.startswith("SKIP_RETURN_CODE"):
            skipped.append((name, f"exit code {why.split('=')[-1]}: {last_lines(output)}"))
        else:
            reason = last_lines(output)
            not_run.append((name, reason if why in reason else f"{why or status}: {reason}"))

    total = len(cases)
    print(f"ctest: {total} tests, {len(passed)} passed, {len(failed)} failed, "
          f"{len(skipped)} skipped, {len(not_run)} not run, {len(disabled)} disabled")
    # A failure's own words come last, where a log's tail shows them: the lines that say
    # FAIL (the e2e scripts, GoogleTest) with the line after each, else its last lines.
    for name, output in failed:
        print(f"failed: {name}")
        for line in failure_lines(output):
            print(f"  | {line}")
    for title, entries in (("skipped", skipped), ("not run", not_run), ("disabled", disabled)):
        if entries:
            print(f"{title}:")
            for name, reason in entries:
                print(f"  {name}: {reason}")
    if total == 0:
        print("ctest_summary: the run held no test at all", file=sys.stderr)
        return 1
    undone = len(skipped) + len(not_run) + len(disabled)
    if undone and under_ci():
        print(f"ctest_summary: {undone} tests did not run to the end; under CI every test runs "
              f"(CI={os.environ['CI']})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
