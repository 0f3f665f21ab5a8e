"""A download the web view makes (an attachment the page navigates to) in the
real program, against the floor (floor_view.c: a bare GTK window with a
WebKitGTK view, the same engine, doing the engine's own download) and curl
fetching the same bytes from the same local HTTPS server, in interleaved
rounds, each with a fresh home.

    bash tests/e2e/run_with_display.sh dbus-run-session -- /usr/bin/python3 \\
      bench/web_download_bench.py --program build/h15/bench/sorvani-bench \\
      --floor build/h15/bench/floor_view [--mib 1024] [--rounds 3] [--variants] \
      [--baseline other-build/bench/sorvani-bench]

The program's and the floor's time runs from the server seeing the request to
the finished file in the downloads folder (polled every 20 ms); curl's from
its start to its end, writing to a file in the same kind of folder. Each
round prints the requests the server saw for the file (a browser makes one),
the CPU time each process spent in that span (less moved by other load on
the machine than the time taken), and for the program and the floor the
process tree's peak anonymous PSS growth. --variants adds two
floors that use the engine's public API as the program does: one that has
the engine write into a hidden staged file renamed at the end
(FLOOR_DOWNLOAD_STAGED), one that listens to every received-data signal
(FLOOR_DOWNLOAD_PROGRESS). --baseline adds another build of the program,
for before-and-after figures from the same run. Goals: one request per download, at least the
floor's throughput, memory growth under 32 MiB.
"""

import argparse
import collections
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import floor_bench as fb

MIB = 1024 * 1024
TICKS = os.sysconf("SC_CLK_TCK")


def tree_anon(pid):
    return sum(fb.rollup(p)[1] for p in fb.tree(pid))


def tree_cpu(pid):
    """CPU seconds (user and system) so far of each process in the tree, by name."""
    spent = collections.Counter()
    for p in fb.tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        spent[fb.comm(p)] += (int(fields[11]) + int(fields[12])) / TICKS
    return spent


def home_with_downloads():
    """A fresh home whose XDG downloads folder is home/Downloads."""
    home = tempfile.mkdtemp(prefix="web-download-bench-")
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(os.path.join(home, "Downloads"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{home}/Downloads"\n')
    return home


def engine_round(site, command, extra_env, size):
    """One download by a program with the engine: (seconds, anon growth,
    requests, CPU seconds by process)."""
    home = home_with_downloads()
    site.reset()
    env = fb.fresh_env(home)
    env.update(extra_env)
    process, _ = fb.launch(command, env, subprocess.DEVNULL)
    try:
        started = site.wait_mark("GET /big", 60)
        before = tree_anon(process.pid)
        cpu_before = tree_cpu(process.pid)
        peak = before
        target = os.path.join(home, "Downloads", "big.bin")
        deadline = started + 600
        while time.monotonic() < deadline:
            peak = max(peak, tree_anon(process.pid))
            try:
                if os.path.getsize(target) == size:
                    break
            except OSError:
                pass
            time.sleep(0.02)
        else:
            raise TimeoutError("the download did not finish")
        took = time.monotonic() - started
        cpu = tree_cpu(process.pid)
        cpu.subtract(cpu_before)
        time.sleep(0.5)  # a second request, should there be one, has come by now
        return took, peak - before, site.count("GET /big"), cpu
    finally:
        fb.finish(process)
        shutil.rmtree(home, ignore_errors=True)


def curl_round(site, size):
    folder = tempfile.mkdtemp(prefix="web-download-bench-curl-")
    site.reset()
    try:
        before = os.times()
        started = time.monotonic()
        subprocess.run(["curl", "-sk", "--noproxy", "*", "-o", os.path.join(folder, "big.bin"), fb.ORIGIN + "/big"],
                       check=True, timeout=600)
        took = time.monotonic() - started
        after = os.times()
        if os.path.getsize(os.path.join(folder, "big.bin")) != size:
            raise RuntimeError("curl fetched a different length")
        cpu = collections.Counter(curl=(after.children_user - before.children_user) +
                                  (after.children_system - before.children_system))
        return took, 0, site.count("GET /big"), cpu
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--variants", action="store_true", help="also the floor as the program uses the engine")
    parser.add_argument("--baseline", help="another build of the program (sorvani-bench), measured beside it")
    args = parser.parse_args()
    size = args.mib * MIB
    folder = tempfile.mkdtemp(prefix="web-download-bench-site-")
    site = fb.Site(folder, 0, 0)
    site.download_size = size
    site.start()

    program = os.path.abspath(args.program)
    floor = [os.path.abspath(args.floor), fb.ORIGIN + "/start"]
    candidates = {
        # The program's own HTTP client checks certificates: give it the site's.
        "program": lambda: engine_round(site, [program], {"SORVANI_TEST_CA_FILE": site.ca_file}, size),
        "floor": lambda: engine_round(site, floor, {}, size),
        "curl": lambda: curl_round(site, size),
    }
    if args.baseline:
        baseline = os.path.abspath(args.baseline)
        candidates["baseline"] = lambda: engine_round(site, [baseline], {"SORVANI_TEST_CA_FILE": site.ca_file}, size)
    if args.variants:
        candidates["floor staged"] = lambda: engine_round(site, floor, {"FLOOR_DOWNLOAD_STAGED": "1"}, size)
        candidates["floor progress"] = lambda: engine_round(site, floor, {"FLOOR_DOWNLOAD_PROGRESS": "1"}, size)
    names = list(candidates)

    print(f"load average before: {fb.loadavg()}; {args.mib} MiB; {args.rounds} rounds", flush=True)
    results = {name: [] for name in names}
    for round_number in range(args.rounds):
        # Each candidate takes each place in the order in turn.
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            took, growth, requests, cpu = candidates[name]()
            results[name].append((took, growth, requests, sum(cpu.values())))
            spent = ", ".join(f"{process} {seconds:.2f}" for process, seconds in cpu.most_common() if seconds > 0)
            print(f"round {round_number + 1} {name:14s} {took:6.2f} s  {size / MIB / took:7.1f} MiB/s  "
                  f"requests {requests}  anon growth {growth / MIB:6.1f} MiB  CPU s [{spent}]", flush=True)
    print(f"load average after: {fb.loadavg()}")

    def median_rate(name):
        return size / MIB / statistics.median(r[0] for r in results[name])

    for name in names:
        requests = sorted({r[2] for r in results[name]})
        print(f"median {name:14s} {median_rate(name):7.1f} MiB/s  x{median_rate(name) / median_rate('curl'):.2f} curl"
              f"  x{median_rate(name) / median_rate('floor'):.2f} floor  requests per download {requests}"
              f"  CPU {statistics.median(r[3] for r in results[name]):.1f} s"
              f"  anon growth {statistics.median(r[1] for r in results[name]) / MIB:.1f} MiB")
    print("goals: 1 request per download; the program at least x1.00 the floor; anon growth under 32 MiB")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
