"""A one-node Slurm cluster for the tests, started and stopped by them: a munge key and munged,
slurmctld and slurmd, configured in a temporary directory for this machine (its hostname and CPU
count, process tracking by the process tree, no task plugin, ports that are free now; job
credentials that expire after 10 s, so that a requeued job starts again after about 10 s instead
of Slurm's default two minutes). Every
daemon runs in the foreground as a child of the test and is stopped by its process id."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

DAEMONS = ("munged", "slurmctld", "slurmd")


def missing_reason():
    """Why this machine cannot host the test cluster, or None."""
    absent = [d for d in DAEMONS if shutil.which(d) is None and not os.path.exists(f"/usr/sbin/{d}")]
    if absent:
        return f"{', '.join(absent)} not installed (Debian packages slurm-wlm and munge)"
    if os.geteuid() != 0:
        return "the Slurm daemons of the test run as root; this test is not root"
    return None


def _daemon(name):
    return shutil.which(name) or f"/usr/sbin/{name}"


def _free_ports(n):
    socks = [socket.socket() for _ in range(n)]
    try:
        for s in socks:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


class SlurmCluster:
    def __init__(self):
        # munged wants its socket directory (and every parent) open to all: not under pytest's
        # private temporary directories
        self.dir = tempfile.mkdtemp(prefix="torvel-slurm-")
        os.chmod(self.dir, 0o755)
        self.procs = {}
        self.host = socket.gethostname()
        self.conf = os.path.join(self.dir, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def path(self, name):
        return os.path.join(self.dir, name)

    def logs(self, lines=15):
        """The tail of every daemon's log, for a failure message."""
        out = []
        for name in ("munged.out", "slurmctld.out", "slurmctld.log", "slurmd.out", "slurmd.log"):
            try:
                with open(self.path(name), errors="replace") as f:
                    tail = f.read().splitlines()[-lines:]
                out.append(f"--- {name}\n" + "\n".join(tail))
            except OSError:
                pass
        return "\n".join(out)

    def _start(self, name, argv):
        out = open(self.path(f"{name}.out"), "w")
        self.procs[name] = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=self.env,
                                            stdin=subprocess.DEVNULL)
        out.close()

    def _until(self, what, test, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for name, p in self.procs.items():
                if p.poll() is not None:
                    raise RuntimeError(f"{name} exited with status {p.returncode} while waiting for {what}\n"
                                       + self.logs())
            if test():
                return
            time.sleep(0.3)
        raise RuntimeError(f"no {what} after {seconds} s\n" + self.logs())

    def start(self):
        d = self.dir
        key = self.path("munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o600)
        sock = self.path("munge.socket")
        self._start("munged", [_daemon("munged"), "--foreground", f"--key-file={key}", f"--socket={sock}",
                               f"--pid-file={self.path('munged.pid')}", f"--seed-file={self.path('munged.seed')}"])
        self._until("munge socket", lambda: os.path.exists(sock))
        ctld_port, slurmd_port = _free_ports(2)
        for sub in ("state", "spool"):
            os.makedirs(self.path(sub))
        open(self.path("plugstack.conf"), "w").close()
        with open(self.conf, "w") as f:
            f.write(f"""ClusterName=torveltest
SlurmctldHost={self.host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={sock},cred_expire=10
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
PlugStackConfig={self.path('plugstack.conf')}
StateSaveLocation={self.path('state')}
SlurmdSpoolDir={self.path('spool')}
SlurmctldPidFile={self.path('slurmctld.pid')}
SlurmdPidFile={self.path('slurmd.pid')}
SlurmctldLogFile={self.path('slurmctld.log')}
SlurmdLogFile={self.path('slurmd.log')}
NodeName={self.host} NodeAddr=127.0.0.1 CPUs={os.cpu_count()} State=UNKNOWN
PartitionName=test Nodes={self.host} Default=YES MaxTime=INFINITE State=UP
""")
        self._start("slurmctld", [_daemon("slurmctld"), "-D", "-f", self.conf])
        self._until("answer from slurmctld", lambda: self.run("scontrol", "ping").returncode == 0
                    and "UP" in self.run("scontrol", "ping").stdout)
        self._start("slurmd", [_daemon("slurmd"), "-D", "-N", self.host, "-f", self.conf])
        self._until("idle node", lambda: "idle" in self.run("sinfo", "-h", "-o", "%T").stdout)
        return self

    def run(self, *argv):
        return subprocess.run(list(argv), capture_output=True, text=True, env=self.env)

    def stop(self):
        """Cancels the jobs left in this cluster, then stops the daemons it started, by process id,
        the node first."""
        if self.procs.get("slurmctld") is not None and self.procs["slurmctld"].poll() is None:
            jobs = self.run("squeue", "-h", "-o", "%A").stdout.split()
            if jobs:
                self.run("scancel", *jobs)
                end = time.monotonic() + 30
                while time.monotonic() < end and self.run("squeue", "-h").stdout.strip():
                    time.sleep(0.5)
        for name in ("slurmd", "slurmctld", "munged"):
            p = self.procs.get(name)
            if p is None or p.poll() is not None:
                continue
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
