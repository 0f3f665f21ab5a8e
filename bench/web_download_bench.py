"""A download the web view makes (an attachment the page navigates to) in the
real program, against curl fetching the same bytes from the same local HTTPS
server, in interleaved rounds.

    bash tests/e2e/run_with_display.sh dbus-run-session -- /usr/bin/python3 \\
      bench/web_download_bench.py --program build/h15/bench/sorvani-bench [--mib 1024] [--rounds 3]

The program's time runs from the server seeing the request to the finished
file in the downloads folder (polled every 20 ms); curl's from its start to
its end, writing to a file in the same folder. The program's memory growth is
its process tree's peak anonymous PSS during the download less the figure
just before it. Goal: at least 0.8x curl's throughput, growth under 32 MiB.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import floor_bench as fb

MIB = 1024 * 1024


def tree_anon(pid):
    return sum(fb.rollup(p)[1] for p in fb.tree(pid))


def program_round(site, program, size):
    home = tempfile.mkdtemp(prefix="web-download-bench-")
    site.reset()
    env = fb.fresh_env(home)
    env["SORVANI_TEST_CA_FILE"] = site.ca_file  # the program's own HTTP client checks certificates
    process, _ = fb.launch([program], env, subprocess.DEVNULL)
    try:
        started = site.wait_mark("GET /big", 60)
        before = tree_anon(process.pid)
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
        return time.monotonic() - started, peak - before
    finally:
        fb.finish(process)
        shutil.rmtree(home, ignore_errors=True)


def curl_round(size):
    folder = tempfile.mkdtemp(prefix="web-download-bench-curl-")
    try:
        started = time.monotonic()
        subprocess.run(["curl", "-sk", "--noproxy", "*", "-o", os.path.join(folder, "big.bin"), fb.ORIGIN + "/big"],
                       check=True, timeout=600)
        took = time.monotonic() - started
        if os.path.getsize(os.path.join(folder, "big.bin")) != size:
            raise RuntimeError("curl fetched a different length")
        return took
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    size = args.mib * MIB
    folder = tempfile.mkdtemp(prefix="web-download-bench-site-")
    site = fb.Site(folder, 0, 0)
    site.download_size = size
    site.start()
    print(f"load average before: {fb.loadavg()}; {args.mib} MiB; {args.rounds} rounds", flush=True)
    program_times, growths, curl_times = [], [], []
    for round_number in range(args.rounds):
        for name in (("program", "curl") if round_number % 2 == 0 else ("curl", "program")):
            if name == "program":
                took, growth = program_round(site, os.path.abspath(args.program), size)
                program_times.append(took)
                growths.append(growth)
                print(f"round {round_number + 1} program {took:6.2f} s  {size / MIB / took:7.1f} MiB/s  "
                      f"anon growth {growth / MIB:6.1f} MiB", flush=True)
            else:
                took = curl_round(size)
                curl_times.append(took)
                print(f"round {round_number + 1} curl    {took:6.2f} s  {size / MIB / took:7.1f} MiB/s", flush=True)
    print(f"load average after: {fb.loadavg()}")
    p, c = statistics.median(program_times), statistics.median(curl_times)
    print(f"median: program {size / MIB / p:.1f} MiB/s, curl {size / MIB / c:.1f} MiB/s, "
          f"throughput ratio {c / p:.2f}x (goal >= 0.8); median anon growth {statistics.median(growths) / MIB:.1f} MiB "
          f"(goal < 32)")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
