"""HTTP client for the transport's process tests, on the standard library's http.client.

  http_client.py request PORT METHOD PATH [options]   one request; prints the answer as JSON
      --header NAME:VALUE     (repeatable)
      --body TEXT | --body-size N [--body-json-string]  the body; N bytes of 'a', or a JSON string of N bytes
      --chunked               send the body in chunks of 64 KiB without a Content-Length
      --then-health           on the same connection, then GET /health; its status is "next_status"
      --host HOST             default 127.0.0.1
  http_client.py raw PORT BYTES [--host HOST] [--body-after]   sends BYTES (a JSON string whose
      characters are the bytes) and keeps its side open; prints as JSON the answers that came
      within 3 s ("answers": status, headers, body each) and whether the server closed the
      connection ("closed"). With --body-after, 2 MiB more are sent once the first answer came.
  http_client.py endless-head PORT   sends a request line that never ends (up to 64 MiB); exit
      status 0 when the server closes the connection before all of it was sent
  http_client.py pipelined PORT   one chunked DELETE /x and then GET /health in one write; prints
      the status lines of the answers, one a line
  http_client.py crowd PORT CLIENTS ASKS   holds CLIENTS connections open (idle ones, and
      heads, bodies and request lines sent a byte every 2.5 s), each one the server closes
      opened again at once; once each has connected and the server has turned one away, asks
      /health ASKS times, a second apart, each on a new connection. Prints as JSON the seconds
      each ask took to be answered 200 (null: not within 2 s), how many connections still
      waiting for their heads the server closed before its 30 s deadline while /health was
      asked ("turned_away_while_asking"), and how many whose head was whole it closed so
      ("closed_progressing_early"); exit status 77 when this process may not open that many
  http_client.py keep-alive PORT COUNT   GET /health COUNT times on a kept-alive connection
      (after one more to open it; the server ends one after 100 requests); prints as JSON the
      median time of an answer in milliseconds, the statuses and how many connections were used
  http_client.py concurrent PORT CLIENTS ROUNDS   CLIENTS threads, each on a keep-alive connection
      of its own, all starting at once, each asking ROUNDS times: GET /health, a JSON POST /mcp, a
      POST /mcp that is not JSON and one whose body is malformed JSON; prints, for each of the
      four, how many answers came and the distinct "STATUS BODY" answers, as JSON
  http_client.py serve   runs one of the above for each line of standard input, a JSON array of
      its words (["request", "8080", "GET", "/health"]), and writes for each one line of JSON:
      {"status": its exit status, "out": what it printed, "err": its error}; so that a test
      asking many questions starts Python once
"""
import collections
import contextlib
import http.client
import io
import json
import resource
import selectors
import socket
import statistics
import sys
import threading
import time
import traceback


def body_from(args):
    if "--body" in args:
        return args[args.index("--body") + 1].encode()
    if "--body-size" in args:
        size = int(args[args.index("--body-size") + 1])
        if "--body-json-string" in args:
            return b'"' + b"a" * (size - 2) + b'"'
        return b"a" * size
    return None


def chunks(data, size=65536):
    for start in range(0, len(data), size):
        yield data[start:start + size]


def request(port, method, path, args):
    host = args[args.index("--host") + 1] if "--host" in args else "127.0.0.1"
    headers = {}
    for i, arg in enumerate(args):
        if arg == "--header":
            name, _, value = args[i + 1].partition(":")
            headers[name] = value
    body = body_from(args)
    conn = http.client.HTTPConnection(host, port, timeout=30)
    if "--chunked" in args:
        conn.request(method, path, body=chunks(body), headers=headers, encode_chunked=True)
    else:
        conn.request(method, path, body=body, headers=headers)
    resp = conn.getresponse()
    result = {
        "status": resp.status,
        "headers": [[k.lower(), v] for k, v in resp.getheaders()],
        "body": resp.read().decode("utf-8", "replace"),
    }
    if "--then-health" in args:
        conn.request("GET", "/health")
        nxt = conn.getresponse()
        nxt.read()
        result["next_status"] = nxt.status
    conn.close()
    print(json.dumps(result))


def parse_answers(data):
    """The answers in `data`, each with its status, headers and Content-Length body."""
    answers = []
    while b"\r\n\r\n" in data:
        head, _, data = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = [line.split(":", 1) for line in lines[1:]]
        headers = [[name.strip().lower(), value.strip()] for name, value in headers]
        length = int(dict(headers).get("content-length", "0"))
        body, data = data[:length], data[length:]
        answers.append({"status": int(lines[0].split(" ")[1]), "headers": headers,
                        "body": body.decode("utf-8", "replace")})
    return answers


def raw(port, text, args):
    host = args[args.index("--host") + 1] if "--host" in args else "127.0.0.1"
    s = socket.create_connection((host, port), timeout=10)
    try:
        s.sendall(text.encode("latin-1"))
    except OSError:
        pass  # the server may refuse before it has read everything; its answer is still read below
    data = b""
    closed = False
    body_sent = False
    s.settimeout(3)
    while True:
        try:
            got = s.recv(65536)
        except socket.timeout:
            break
        except ConnectionResetError:
            closed = True
            break
        if not got:
            closed = True
            break
        data += got
        if "--body-after" in args and not body_sent and parse_answers(data):
            body_sent = True
            try:
                s.sendall(b"a" * (2 * 1024 * 1024))
            except OSError:
                pass
    s.close()
    print(json.dumps({"answers": parse_answers(data), "closed": closed}))


def accept_queue(port):
    """Connections waiting to be accepted on the listening socket of `port` (/proc/net/tcp*)."""
    waiting = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                text = f.read()
        except OSError:
            continue
        # Only the listener's row is split: the table holds every connection of the machine.
        at = text.find(":%04X " % port)
        while at != -1:
            row = text[text.rfind("\n", 0, at) + 1:text.find("\n", at)]
            fields = row.split()
            if fields[3] == "0A" and fields[1].endswith(":%04X" % port):  # LISTEN
                waiting += int(fields[4].split(":")[1], 16)  # rx_queue: the accept queue
            at = text.find(":%04X " % port, at + 1)
    return waiting


CROWD_STARTS = [
    b"",  # connected, nothing sent
    b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ",  # a head that never ends
    b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    b"Content-Length: 1000\r\n\r\n[",  # a whole head, then a body that never ends
    b"GET /hea",  # a request line that never ends
]
CROWD_TRICKLES = [b"", b"a", b"1,", b"a"]
IDLE, PROGRESSING = 0, 2  # the kind that sends nothing, and the one whose head is whole
TRICKLE_SECONDS = 2.5
# Connections not yet accepted by the server that the crowd lets stand at once: its listener
# queues 128, and a connection beyond them waits for the system's retry a second later, /health's
# too, whatever the server does. How many are queued is looked up at most this often.
QUEUED_AT_ONCE = 64
QUEUE_LOOKUP_SECONDS = 0.05
# The server's request deadline is 30 s from the first byte it reads: a connection closed before
# it was closed for another.
EARLY_SECONDS = 29


class Crowd:
    """CLIENTS connections, trickled, and opened again as soon as the server closes them; all on
    one thread of its own, so that the first ones trickle while the last ones are still being
    opened. Connections are opened only while the server's queue has room."""

    def __init__(self, port, clients):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.stop = threading.Event()
        self.all_open = threading.Event()  # each of the first CLIENTS connected once
        self.lock = threading.Lock()
        self.turned_away = 0  # connections waiting for their heads that the server closed early
        self.closed_progressing_early = 0  # connections whose head was whole, the same
        self.error = None
        # (kind, whether one of the first CLIENTS) of each connection to open
        self.to_open = collections.deque((i % len(CROWD_STARTS), True) for i in range(clients))
        self.first_round = clients  # of the first CLIENTS, those not yet connected
        self.room = 0
        self.room_looked_up = 0
        self.thread = threading.Thread(target=self.run)

    def open_some(self):
        now = time.monotonic()
        if now - self.room_looked_up >= QUEUE_LOOKUP_SECONDS:
            self.room = QUEUED_AT_ONCE - accept_queue(self.port)
            self.room_looked_up = now
        while self.to_open and self.room > 0:
            self.room -= 1
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.port))
            kind, first = self.to_open.popleft()
            conn = {"sock": s, "kind": kind, "first": first, "since": None}
            self.selector.register(s, selectors.EVENT_WRITE, conn)

    def send(self, conn, data):
        if data:
            try:
                conn["sock"].send(data)
            except OSError:
                pass  # closed by the server: the selector sees it

    def drop(self, conn):
        self.selector.unregister(conn["sock"])
        conn["sock"].close()
        never_connected = conn["since"] is None
        self.to_open.append((conn["kind"], conn["first"] and never_connected))

    def connected(self, conn):
        if conn["sock"].getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
            return self.drop(conn)
        conn["since"] = time.monotonic()
        self.selector.modify(conn["sock"], selectors.EVENT_READ, conn)
        self.send(conn, CROWD_STARTS[conn["kind"]])
        if conn["first"]:
            self.first_round -= 1
            if self.first_round == 0:
                self.all_open.set()

    def on_event(self, conn):
        if conn["since"] is None:
            return self.connected(conn)
        try:
            if conn["sock"].recv(65536):
                return  # an answer (the server's own refusal): the close follows
        except BlockingIOError:
            return
        except OSError:
            pass
        early = time.monotonic() - conn["since"] < EARLY_SECONDS
        with self.lock:
            if early and conn["kind"] == PROGRESSING:
                self.closed_progressing_early += 1
            elif early and conn["kind"] != IDLE:  # an idle one is closed after 5 s in any case
                self.turned_away += 1
        self.drop(conn)

    def run(self):
        try:
            next_trickle = time.monotonic() + TRICKLE_SECONDS
            while not self.stop.is_set():
                self.open_some()
                timeout = QUEUE_LOOKUP_SECONDS if self.to_open else min(0.1, next_trickle - time.monotonic())
                for key, _ in self.selector.select(timeout=max(0, timeout)):
                    self.on_event(key.data)
                if time.monotonic() >= next_trickle:
                    next_trickle += TRICKLE_SECONDS
                    for key in list(self.selector.get_map().values()):
                        if key.data["since"] is not None:
                            self.send(key.data, CROWD_TRICKLES[key.data["kind"]])
        except Exception:
            self.error = traceback.format_exc()
            self.all_open.set()

    def counts(self):
        with self.lock:
            return self.turned_away, self.closed_progressing_early

    def close(self):
        self.stop.set()
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def ask_health(port):
    """Seconds until GET /health on a new connection answered 200, or None after 2 s."""
    began = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
    try:
        conn.request("GET", "/health")
        resp = conn.getresponse()
        resp.read()
        ok = resp.status == 200
    except (OSError, http.client.HTTPException):
        ok = False
    conn.close()
    took = time.monotonic() - began
    return took if ok and took <= 2 else None


def crowd(port, clients, asks):
    # Each connection is a descriptor here as well as in the server.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = clients + 64
    if soft != resource.RLIM_INFINITY and soft < wanted:
        if hard != resource.RLIM_INFINITY and hard < wanted:
            print("this process may open %d descriptors, %d needed" % (hard, wanted))
            sys.exit(77)
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    crowd = Crowd(port, clients)
    crowd.thread.start()
    crowd.all_open.wait()
    if crowd.error:
        crowd.close()
        sys.exit("the crowd could not be opened: " + crowd.error)
    # The server is full once it turns the crowd away: until then some of the crowd may still be
    # coming back (an idle connection is closed after 5 s), and the server starts threads for it.
    deadline = time.monotonic() + 60
    while crowd.counts()[0] == 0 and time.monotonic() < deadline:
        time.sleep(0.05)  # polling the condition, not ordering events
    turned_away_before, _ = crowd.counts()
    seconds = []
    for i in range(asks):
        if i > 0:
            time.sleep(1)  # apart, so that the crowd has moved on in between
        seconds.append(ask_health(port))
    turned_away, closed_progressing_early = crowd.counts()
    crowd.close()
    print(json.dumps({"seconds": seconds, "turned_away_while_asking": turned_away - turned_away_before,
                      "closed_progressing_early": closed_progressing_early}))


def keep_alive(port, count):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    times, statuses, local_ports = [], set(), set()
    for i in range(count + 1):
        began = time.perf_counter()
        conn.request("GET", "/health")
        local_ports.add(conn.sock.getsockname()[1])
        resp = conn.getresponse()
        resp.read()
        if i > 0:  # the first one opens the connection
            times.append((time.perf_counter() - began) * 1000)
        statuses.add(resp.status)
    conn.close()
    print(json.dumps({"median_ms": statistics.median(times), "statuses": sorted(statuses),
                      "connections": len(local_ports)}))


def endless_head(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(b"GET /")
    try:
        for _ in range(1024):
            s.sendall(b"a" * 65536)
    except OSError:
        sys.exit(0)
    sys.exit("the server took 64 MiB of request line")


def pipelined(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(b"DELETE /x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              b"a\r\naaaaaaaaaa\r\n0\r\n\r\nGET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    data = b""
    while True:
        got = s.recv(65536)
        if not got:
            break
        data += got
    for line in data.split(b"\r\n"):
        if line.startswith(b"HTTP/"):
            print(line.decode())


CONCURRENT_ASKS = [
    ("health", "GET", "/health", None, {}),
    ("json", "POST", "/mcp", b'{"jsonrpc":"2.0","id":1,"method":"tools/list"}', {"Content-Type": "application/json"}),
    ("not json", "POST", "/mcp", b"{}", {"Content-Type": "text/plain"}),
    ("malformed", "POST", "/mcp", b'{"a":', {"Content-Type": "application/json"}),
]


def concurrent(port, clients, rounds):
    start = threading.Barrier(clients)
    lock = threading.Lock()
    answers = {name: {"count": 0, "distinct": set()} for name, *_ in CONCURRENT_ASKS}

    def client():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        start.wait()
        for _ in range(rounds):
            for name, method, path, body, headers in CONCURRENT_ASKS:
                try:
                    conn.request(method, path, body=body, headers=headers)
                    resp = conn.getresponse()
                    answer = "%d %s" % (resp.status, resp.read().decode("utf-8", "replace"))
                except (OSError, http.client.HTTPException) as error:
                    answer = "no answer: %r" % (error,)
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
                with lock:
                    answers[name]["count"] += 1
                    answers[name]["distinct"].add(answer)
        conn.close()

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(json.dumps({name: {"count": a["count"], "distinct": sorted(a["distinct"])} for name, a in answers.items()}))


def run(words):
    if words[0] == "request":
        request(int(words[1]), words[2], words[3], words[4:])
    elif words[0] == "endless-head":
        endless_head(int(words[1]))
    elif words[0] == "pipelined":
        pipelined(int(words[1]))
    elif words[0] == "raw":
        raw(int(words[1]), json.loads(words[2]), words[3:])
    elif words[0] == "crowd":
        crowd(int(words[1]), int(words[2]), int(words[3]))
    elif words[0] == "keep-alive":
        keep_alive(int(words[1]), int(words[2]))
    elif words[0] == "concurrent":
        concurrent(int(words[1]), int(words[2]), int(words[3]))
    else:
        sys.exit("unknown mode " + words[0])


def serve():
    for line in sys.stdin:
        out = io.StringIO()
        status, err = 0, ""
        try:
            with contextlib.redirect_stdout(out):
                run(json.loads(line))
        except SystemExit as end:
            if isinstance(end.code, int):
                status = end.code
            elif end.code is not None:
                status, err = 1, str(end.code)
        except Exception:
            status, err = 1, traceback.format_exc()
        sys.stdout.write(json.dumps({"status": status, "out": out.getvalue(), "err": err}) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve()
    else:
        run(sys.argv[1:])
