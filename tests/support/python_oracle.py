"""The Python oracle of one test program: runs the scripts the tests give it, each as
`python3 -c SCRIPT ARGS...` would run it with the given standard input, in this one process, so
that Python and the modules the scripts import (cryptography, jwt, yaml, dotenv) start once per
test program instead of once per check.

One request a line on standard input, its fields in hexadecimal and separated by one space:
    SCRIPT STDIN ARG...
One answer a line on standard output:
    STATUS STDOUT STDERR
STATUS is the exit status the script would have had; each script starts with fresh globals.
"""
import builtins
import io
import sys
import traceback


def text_of(field):
    # What python3 -c would have made of the bytes on its command line.
    return bytes.fromhex(field).decode("utf-8", "surrogateescape")


def run(script, stdin, args):
    out, err = io.BytesIO(), io.BytesIO()
    streams = (
        io.TextIOWrapper(io.BytesIO(stdin), encoding="utf-8", newline="\n"),
        io.TextIOWrapper(out, encoding="utf-8", newline="\n", write_through=True),
        io.TextIOWrapper(err, encoding="utf-8", errors="backslashreplace", newline="\n",
                         write_through=True),
    )
    saved = sys.stdin, sys.stdout, sys.stderr, sys.argv
    sys.stdin, sys.stdout, sys.stderr = streams
    sys.argv = ["-c"] + args
    status = 0
    try:
        exec(compile(script, "<string>", "exec"), {"__name__": "__main__", "__builtins__": builtins})
    except SystemExit as end:
        if isinstance(end.code, int):
            status = end.code
        elif end.code is not None:
            print(end.code, file=sys.stderr)
            status = 1
    except BaseException:
        traceback.print_exc()
        status = 1
    finally:
        sys.stdout.flush()
        sys.stderr.flush()
        answer = "%d %s %s\n" % (status, out.getvalue().hex(), err.getvalue().hex())
        sys.stdin, sys.stdout, sys.stderr, sys.argv = saved
    return answer


def main():
    requests, answers = sys.stdin.buffer, sys.stdout
    for line in requests:
        fields = line.decode("ascii").rstrip("\n").split(" ")
        answers.write(run(text_of(fields[0]), bytes.fromhex(fields[1]), [text_of(f) for f in fields[2:]]))
        answers.flush()


if __name__ == "__main__":
    main()
