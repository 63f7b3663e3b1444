"""Another CalDAV client for the sync tests: rewrites items on the server.

rewrite BASE_URL USER PASSWORD SECONDS HREF...: until SECONDS have passed,
fetch each item, change its SUMMARY and put it back with If-Match, as a
phone or another computer would. Prints how many rewrites the server took.
"""
import base64
import re
import sys
import time
import urllib.error
import urllib.request


def request(method, url, auth, data=None, headers=None):
    req = urllib.request.Request(url, data=data, method=method)
    req.add_header("Authorization", "Basic " + auth)
    for key, value in (headers or {}).items():
        req.add_header(key, value)
    with urllib.request.urlopen(req, timeout=10) as response:
        return response.read(), response.headers.get("ETag")


def main():
    command, base, user, password, seconds = sys.argv[1:6]
    hrefs = sys.argv[6:]
    auth = base64.b64encode(f"{user}:{password}".encode()).decode()
    assert command == "rewrite"
    done = 0
    until = time.monotonic() + float(seconds)
    round_ = 0
    while time.monotonic() < until:
        round_ += 1
        for href in hrefs:
            url = base.rstrip("/") + href
            try:
                body, etag = request("GET", url, auth)
                text = body.decode()
                text = re.sub(r"SUMMARY:[^\r\n]*", f"SUMMARY:Rewritten {round_}", text, count=1)
                headers = {"Content-Type": "text/calendar; charset=utf-8"}
                if etag:
                    headers["If-Match"] = etag
                request("PUT", url, auth, text.encode(), headers)
                done += 1
            except urllib.error.HTTPError:
                pass  # a sync changed it meanwhile: the next round takes the new version
        # The test may stop this client before its time is up: say what was done so far.
        print(done, flush=True)
        time.sleep(0.05)
    print(done)


if __name__ == "__main__":
    main()
