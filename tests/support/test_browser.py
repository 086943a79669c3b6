#!/usr/bin/python3
"""A browser for sign-in tests: test_browser.py URL

Opens URL as a browser would, following redirects (to the program's loopback address at
the end), and writes the last page's status and text as JSON to the file named by
TEST_BROWSER_LOG, if set (whole, by a rename). Exits at once: the fetching goes on in a child process, as a real
browser keeps running after the program handed it the address.
"""

import json
import os
import sys
import urllib.error
import urllib.request


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=30) as answer:
            return answer.status, answer.geturl(), answer.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, error.geturl(), error.read().decode("utf-8", "replace")
    except OSError as error:
        return 0, url, str(error)


def main():
    if os.fork() != 0:
        return 0
    status, final, text = fetch(sys.argv[1])
    log = os.environ.get("TEST_BROWSER_LOG")
    if log:
        try:
            with open(log + ".part", "w") as out:
                json.dump({"status": status, "url": final, "text": text}, out)
            os.replace(log + ".part", log)
        except OSError:
            pass   # the test has ended and taken its folder with it
    return 0


if __name__ == "__main__":
    sys.exit(main())
