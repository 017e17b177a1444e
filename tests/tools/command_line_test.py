"""The command as its users see it: help and manual page, exit codes, errors, and what subcommands do to a host.
"""

import base64
import json
import os
import pty
import re
import shutil
import sqlite3
import subprocess
import time
import unittest
from pathlib import Path
from unittest import mock

from host import COMMAND, Host

COMMANDS = ["run", "preview", "check", "lists show", "lists add", "lists remove", "prefs show", "prefs set", "queue list",
            "queue show", "queue retry", "queue drop", "queue flush", "demo", "events"]
PERIOD = ["--period", 86400]
ONE_OF_ORG = ["run", "--domain", "EXAMPLE.org", *PERIOD, "--recipients"]


def command(*arguments, stdout=subprocess.PIPE):
    done = subprocess.run([COMMAND, *map(str, arguments)], stdout=stdout, stderr=subprocess.PIPE, timeout=120,
                          env={**os.environ, "TZ": "UTC0"})
    done.stdout, done.stderr = (done.stdout or b"").decode(), done.stderr.decode()
    return done


class CommandLineTest(unittest.TestCase):
    def test_help_and_manual_agree(self):
        page = Path(os.environ["MAN_PAGE"]).read_text()
        synopsis = " ".join(page.split(".Sh SYNOPSIS")[1].split(".Sh DESCRIPTION")[0].split())
        helps = command("--help").stdout
        for name in COMMANDS:
            with self.subTest(name):
                done = command(*name.split(), "--help")
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertIn("Usage: spamreport %s" % name, done.stdout)
                self.assertLessEqual(max(map(len, done.stdout.splitlines())), 80)
                self.assertIn(".Cm " + name, synopsis)
                helps += done.stdout
        self.assertEqual(set(re.findall(r"(?<![\w-])--([a-z]+)", helps)), set(re.findall(r"\bFl -([a-z]+)", page)))

    def test_wrong_use(self):
        cases = [
            ([], "no command was given"),
            (["lost"], "lost"),
            (["run", "--root", "/nowhere/at/all"], "/nowhere/at/all"),
            (["run"], "--domain"),
            (["run", "--all", "--domain", "example.org"], "--all and --domain"),
            (["check", "--templates", "--mailbox", "a@example.org"], "--mailbox and --templates"),
            (["run", "--all", "--recipients", "a@example.org"], "--all and --recipients"),
            (["run", "--all", "--until", "2026-02-30T08:00"], "2026-02-30T08:00"),
            (["run", "--scheduled", "--all"], "--scheduled"),
            (["run", "--scheduled", "--period", "1"], "--period"),
            (["run", "--scheduled", "--now", "3000-01-01T00:00Z"], "--now"),
            (["run", "--all", "--period", "2147483648"], '--period: "2147483648": not a number from 0 to 2147483647'),
            (["run", "--all", "--jobs", "0x10"], '--jobs: "0x10"'),
            (["run", "--all", "--afresh"], "--afresh needs --scheduled"),
            (["preview", "a/b@example.org"], "a/b@example.org"),
            (["preview", "a\x1b[2J\nb"], "a\\x1b[2J\\nb"),
            (["lists", "add", "a@example.org", "primaryaddr", "b@example.org,c@example.org"], "b@example.org,c@example.org"),
            (["demo", "/dev/null"], "/dev/null"),
            (["demo", ""], "DIR: is empty"),
        ]
        for arguments, culprit in cases:
            with self.subTest(arguments=arguments):
                done = command(*arguments)
                self.assertEqual((done.returncode, done.stdout), (2, ""), done.stderr)
                self.assertRegex(done.stderr, r"^spamreport: [^\n]*\n$")
                self.assertIn(culprit, done.stderr)

    def test_a_root_of_the_environment_that_is_not_there_is_no_empty_one(self):
        with mock.patch.dict(os.environ, VELMAR_ROOT="/nowhere/at/all"):
            done = command("queue", "list")
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn("VELMAR_ROOT: Directory does not exist: /nowhere/at/all", done.stderr)

    def test_completion_offers_what_the_help_names(self):
        def completed(line):
            script = 'source "$1"; COMP_LINE=$2 COMP_POINT=${#2}; _spamreport "$3"; printf "%s\\n" "${COMPREPLY[@]}"'
            done = subprocess.run(["bash", "-c", script, "bash", os.environ["COMPLETION"], line, COMMAND],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.stderr, "", line)
            return set(done.stdout.split())

        def walk(path):
            sections = dict(re.findall(r"(?ms)^(\w+):\n(.*?)(?:\n\n|\Z)", command(*path, "--help").stdout))
            rows = {name: re.findall(r"(?m)^  (\S+)", text) for name, text in sections.items()}
            line = " ".join(["spamreport", *path, ""])
            self.assertEqual(completed(line + "-"), {name for row in rows["Options"] for name in row.split(",")}, line)
            if "Subcommands" in rows:
                self.assertEqual(completed(line), set(rows["Subcommands"]), line)
            for name in rows.get("Subcommands", []):
                walk([*path, name])

        walk([])
        for line, want in [("spamreport pre", {"preview", "prefs"}), ("spamreport prefs set a@b.example ", {"language"}),
                           ("spamreport check --mailbox ", set()), ("spamreport lists remove a@b.example p", {"primaryaddr"})]:
            self.assertEqual(completed(line), want, line)
        self.assertIn("/usr", completed("spamreport preview a@b.example --output /us"))

    def test_a_full_disk_behind_standard_output_is_a_failure(self):
        for argument in "events", "--help":
            with open("/dev/full", "w") as full:
                done = command(argument, stdout=full)
            self.assertEqual((done.returncode, done.stderr), (1, "spamreport: standard output cannot be written\n"))


class HostTest(unittest.TestCase):
    def setUp(self):
        self.host = Host(self.addCleanup)
        self.directory, self.root = self.host.directory, self.host.root

    def on_host(self, *arguments, want=0):
        done = self.host.command(*arguments, "--root", self.root, want=want)
        return done.stderr if want and not done.stdout else done.stdout

    def test_check_finds_each_fault_and_says_how_to_mend_it(self):
        state = self.root / "var/lib/velmar"
        shutil.rmtree(state)
        out = self.on_host("check")
        self.assertNotIn("BAD", out)
        self.assertEqual(out.count("will be made"), 3)  # and nothing is made
        self.assertFalse(state.exists() or (self.root / "var/spool").exists())
        self.assertIn("sent", self.on_host(*ONE_OF_ORG, "chiyo@example.org"))
        faults = [
            ("template of the system", self.root / "etc/velmar/templates/default/header.tpl", b"From: {{#OPEN}}\n"),
            ("image icon_delete.png", self.root / "migadmin/www/admin/images/icon_delete.png", bytes(1024 * 1024 + 1)),
            ("image icon_release.png", self.root / "migadmin/www/admin/images/icon_release.png", b"GIF89a, not PNG"),
            ("logo of the site", self.root / "migadmin/www/admin/images/icon_titlelogo", None),
            ("log.file", self.root / "var/log", b"no directory"),
            ("secret", state / "secret", b"short"),
            ("spool", self.root / "var/spool", b"no directory"),
            ("state store", state / "state.db", b"no database at all" * 100),
        ]
        for number, (subject, path, content) in enumerate(faults, start=1):
            with self.subTest(subject):
                shutil.rmtree(path, ignore_errors=True)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(content) if content is not None else path.mkdir()
                out = self.on_host("check", want=1)
                self.assertNotIn("Success", out)
                self.assertRegex(out, r"(?m)^BAD   %s  +\S.*\n +to mend it: \S" % re.escape(subject))
                self.assertEqual(out.count("\nBAD"), number, out)
        self.assertEqual(self.on_host("check", "--templates", want=1).count("\nBAD"), 4)  # with its images
        self.host.configure("port = 443", "port = 70000")
        self.assertRegex(self.on_host("check", want=1), r"^BAD  configuration  .*70000")

    def test_check_of_templates_looks_at_all_sets_and_names(self):
        own = self.root / "etc/velmar/templates"
        for place in ["idle", "exmaple.net/idle", "empty/none"]:
            shutil.copytree(Path(os.environ["VELMAR_SHARE"]) / "templates/default", own / place)
        for path in (own / "empty/none").iterdir():
            path.unlink()
        (own / "idle/body.txt.tpl").write_text("{{X}} x")
        self.host.configure('name = "example.net"', 'name = "example.net"\nown_template = true\ntemplate = "lost"')
        self.host.configure('name = "example.com"', 'name = "example.com"\ntemplate = "idle"')
        out = self.on_host("check", "--templates", want=1)
        for line in [r'BAD   template of example.net +"lost": there is no template in .*/templates/example.net/lost/',
                     r'note  template of example.com +template = "idle" has no effect',
                     r'BAD   unused template idle +"idle": body.txt.tpl:1: unknown variable X',
                     r'note  unused template exmaple.net/idle +no domain of the configuration looks in',
                     r"good  templates as installed +\d+ templates"]:
            self.assertRegex(out, "(?m)^" + line)
        self.assertNotIn("none", re.sub("logo.*", "", out))
        self.assertNotIn("unused", self.on_host("check", want=1))

    def test_check_looks_at_schedule_and_files_of_the_configuration(self):
        self.host.configure("schedule = [8, 12, 16]", "schedule = []")
        self.host.configure("[log]", '[queue]\nauth_file = "/etc/velmar/smtp"\n[state]\n'
                       'url = "postgresql://v:secret@127.0.0.1:1/v"\n[[ldap_profile]]\nnumber = 7\n'
                       'urls = ["ldap://127.0.0.1:1"]\nuser_base = "dc=example"\n[log]')
        smtp = self.root / "etc/velmar/smtp"
        cases = [(None, r"BAD   queue.auth_file +%s cannot be read: No such file" % smtp),
                 (0o644, r"BAD   queue.auth_file +%s is open to every user" % smtp), (0o600, r"good  queue.auth_file")]
        for mode, want in cases:
            with self.subTest(mode=mode):
                if mode:
                    smtp.write_text("user\npassword\n")
                    smtp.chmod(mode)
                out = command("check", "--root", self.root).stdout
                self.assertRegex(out, r"(?m)^" + want)
                self.assertRegex(out, r"(?m)^note  schedule +no hour is scheduled\n +to mend it: ")
                self.assertRegex(out, r"(?m)^BAD   LDAP profile 7 +.*ldap://127.0.0.1:1")
                self.assertRegex(out, r"(?m)^BAD   state.url +\S+/host.toml is open to every user")

    def test_what_root_makes_belongs_to_the_user_of_the_directory(self):
        if os.geteuid() != 0:
            self.skipTest("only root can give files away")
        for path in ["var/lib/velmar", "var/log/velmar"]:
            shutil.rmtree(self.root / path, ignore_errors=True)
            (self.root / path).mkdir(parents=True)
            os.chown(self.root / path, 65534, 65534)
        self.on_host("run", "--scheduled")
        made = {path.name: path.stat().st_uid for path in self.root.glob("var/l*/velmar/*")}
        self.assertEqual(made, dict.fromkeys(["secret", "spamreport.log", "state.db", "state.db.run-lock"], 65534))
        self.assertRegex(self.on_host("check"), r"(?m)^note  user +root may .*\n +to mend it: ")

    def test_check_finds_what_its_user_cannot_read(self):
        quarantine = self.root / "home/example.org/anna~example.org/quarantine"
        quarantine.chmod(0)
        self.addCleanup(quarantine.chmod, 0o700)
        self.directory.chmod(0o755)
        out = command("check", "--root", self.root).stdout
        if os.geteuid() == 0:  # which reads everything
            try:
                out = subprocess.run([COMMAND, "check", "--root", self.root], user=65534, group=65534, extra_groups=[],
                                     cwd="/", timeout=120, capture_output=True, text=True).stdout
            except PermissionError:
                self.skipTest("an unprivileged user cannot start the command here")
        self.assertRegex(out, r"(?m)^BAD   mailboxes of example.org  .*anna~example.org/quarantine.*Permission denied")

    def test_check_explains_a_mailbox(self):
        (self.root / "home/example.org/boris~example.org/.deleted").touch()
        (self.root / "home/example.com/hugo~example.com").mkdir()
        self.host.configure("send_to_recipient = true",
                            "send_to_recipient = true\nsend_to_group_owner = true\nldap_profile = 1")
        self.host.configure("[log]", '[[ldap_profile]]\nnumber = 1\nurls = ["ldap://127.0.0.1:1"]\n'
                       'user_base = "dc=example"\n[log]')
        self.host.configure("schedule = [8, 12, 16]", "schedule = [%d]" % ((time.gmtime().tm_hour - 4) % 24))
        lists = self.on_host("lists", "show", "kim+lists@example.net")
        cases = [
            ("anna@example.org", 1, r"BAD   group owners  .*LDAP[^\n]*\n.*4 released or deleted; 2 without.*"
             r"good  template +\"default\"\ngood  links +point to https://quarantine.example.org\n.*"
             r"Verdict: a run now would report \d+ message"),
            ("boris@EXAMPLE.org", 0, r"note  mailbox  \S+ carries the mark.*Verdict: no report: the user is deleted"),
            ("felix@example.org", 0, r'number 3, "felix@example.org", decides\nnote  profile  number 4.*'
             r"Verdict: no report: disabled by the anti-spam profile"),
            ("hugo@example.com", 0, r'number 7, "\*@example.com", takes no part .*none that.*Verdict: no report: no policy'),
            ("ivy@example.com", 0, r"note  recipients  none\nVerdict: no report: it has no recipients"),
            ("kim+lists@example.net", 0, r"stands for kim@example.net: .*one-sided link to old.kim@example.net\n.*"
             r"recipients    kim@example.net,postmaster@example.net"),
            ("who@example.org", 1, r"BAD   mailbox  \S+who~example.org does not exist\nVerdict: no report: there is no"),
        ]
        for address, code, want in cases:
            with self.subTest(address):
                self.assertRegex(self.on_host("check", "--mailbox", address, want=code), r"(?s)" + want)
        self.assertIn("nowhere.example", self.on_host("check", "--mailbox", "who@nowhere.example", want=2))
        self.host.configure('template = "default"', 'template = "lost"')
        with sqlite3.connect(self.root / "var/lib/velmar/state.db") as state:
            state.execute("UPDATE preference SET language = 'xx' WHERE address LIKE 'dana%'")
        self.assertRegex(self.on_host("check", "--mailbox", "dana@example.net", want=1),
                         r'(?s)note  language +"xx" is unknown.*BAD   template +"lost": there is no template in \S+/lost/\n'
                         r'good  template +"default" stands in\n')
        self.assertEqual(self.on_host("lists", "show", "kim+lists@example.net"), lists)
        self.assertFalse((self.root / "var/log").exists())

    def test_run_counts_outcomes_and_fails_when_one_report_does(self):
        (self.root / "home/example.org/boris~example.org/.deleted").touch()
        (self.root / "home/example.org/a,b~example.org").mkdir()
        out = self.on_host("run", "--all", "--jobs", 3, *PERIOD, want=1)
        self.assertRegex(out, r'(?m)^FAILED +a,b@example.org  +"a,b@example.org": not')
        self.assertRegex(out, r"(?m)^sent +chiyo@example.org +\d+ messages to chiyo@example.org$")
        self.assertEqual(self.on_host(*ONE_OF_ORG, "boris@example.org, felix@example.org"),
                         "deleted user  boris@example.org\ndisabled      felix@example.org\n"
                         "2 mailboxes: 1 disabled, 1 of deleted users\n")

    def test_run_for_programs(self):
        """One JSON document, valid whatever the names on disk; a mailbox that does not exist is no empty one."""
        os.mkdir(os.fsencode(self.root) + b'/home/example.org/"\xff\x1b~example.org')
        shutil.rmtree(self.root / "home/example.com")
        document = json.loads(self.on_host("run", "--all", "--json", "--jobs", 2, *PERIOD, "--until", 1795334400, want=1))
        outcomes = {mailbox["address"]: mailbox["outcome"] for mailbox in document["mailboxes"]}
        self.assertEqual(len(outcomes), sum(document["counts"].values()))
        self.assertEqual({name: outcomes[name] for name in ('"\ufffd\x1b@example.org', "*@example.com")},
                         {'"\ufffd\x1b@example.org': "failed", "*@example.com": "no_domain"})
        self.assertEqual({(mailbox["period"], mailbox["until"]) for mailbox in document["mailboxes"]},
                         {(86400, 1795334400), (None, None)})
        out = self.on_host("run", *PERIOD, "--recipients", "lone@example.net,chiyo@EXAMPLE.org,typo@example.org", want=1)
        self.assertRegex(out, r"\Asent  +lone@example.net .*\nsent  +chiyo@example.org .*\nNO MAILBOX  typo@example.org ")
        self.assertIn("who@nowhere.example", self.on_host("run", "--recipients", "who@nowhere.example", want=2))
        (self.root / "home").rename(self.root / "unmounted")
        self.assertIn("3 without a domain directory", self.on_host("run", "--all", want=1))

    def test_progress_takes_the_place_of_events_on_a_terminal(self):
        for options, bar, events in [([], True, False), (["--verbose"], False, True), (["--json"], False, True)]:
            master, terminal = pty.openpty()
            with os.fdopen(master, "rb", buffering=0) as ours, os.fdopen(terminal, "wb") as theirs:
                subprocess.run([COMMAND, "run", "--all", *map(str, PERIOD), "--root", self.root, *options], check=True,
                               stdout=subprocess.DEVNULL, stderr=theirs, timeout=120)
                shown = ours.read(65536)
            self.assertEqual((b" of 10" in shown, b"report-built" in shown), (bar, events), options)
            self.assertEqual(shown.endswith(b"\r\x1b[K"), bar, options)

    def test_stderr_of_run_follows_the_configuration(self):
        arguments = [*ONE_OF_ORG, "felix@example.org", "--root", self.root]
        self.assertIn("report-disabled", command(*arguments).stderr)
        self.host.configure("stderr = true", "stderr = false")
        self.assertEqual(command(*arguments).stderr, "")
        self.assertIn("report-disabled", command(*arguments, "--verbose").stderr)

    def test_no_file_takes_the_place_of_a_closed_stream(self):
        self.on_host(*ONE_OF_ORG, "chiyo@example.org")
        self.host.configure("[log]", '[queue]\nkind = "smtp"\nurl = "smtp://127.0.0.1:1"\n[log]')
        flush = [COMMAND, "queue", "flush", "--verbose", "--root", self.root]
        subprocess.run(["sh", "-c", '"$@" 2>&-', "sh", *flush], stdout=subprocess.DEVNULL, timeout=60)
        self.assertEqual((self.root / "var/log/velmar/spamreport.log").read_text().count("mail-delayed"), 1)

    def test_preview_shows_the_images_and_changes_nothing(self):
        kim = "kim+lists@example.net"
        lists = self.on_host("lists", "show", kim)
        out = self.directory / "made/for it"
        self.on_host("preview", kim, *PERIOD, "--output", out)
        images = re.findall(r'src="data:image/png;base64,([^"]*)"', (out / "report.html").read_text())
        shipped = Path(os.environ["VELMAR_SHARE"]) / "images"
        want = {(shipped / name).read_bytes() for name in ("icon_titlelogo.png", "icon_deleteall.png")}
        self.assertEqual({base64.b64decode(image, validate=True) for image in images}, want)
        self.assertIn(kim.encode(), (out / "report.eml").read_bytes())
        self.assertEqual(self.on_host("lists", "show", kim), lists)
        for address, why, code in [("emil@example.org", "nothing held", 1), ("felix@example.org", "disabled", 1),
                                   ("who@example.org", "who~example.org does not exist", 1),
                                   ("who@nowhere.example", '"nowhere.example": not a configured domain', 2)]:
            self.assertIn(why, self.on_host("preview", address, *PERIOD, "--output", self.directory / "none", want=code))
        self.assertFalse((self.directory / "none").exists())
        self.assertFalse((self.root / "var/log").exists())

    def test_preview_of_all_languages(self):
        out = self.directory / "all"
        self.on_host("preview", "anna@example.org", *PERIOD, "--all-languages", "--output", out)
        names = {path.name for path in (Path(os.environ["VELMAR_SHARE"]) / "templates").iterdir()}
        self.assertEqual({path.stem for path in out.glob("default*.html")}, names)
        self.assertEqual(set(re.findall(r'src="([^"]*)\.html"', (out / "index.html").read_text())), names)
        self.assertIn("<h2 dir=\"auto\">German, Deutsch</h2>", (out / "index.html").read_text())
        self.assertRegex((out / "default-ja.txt").read_text(), r"\d{4}/\d\d/\d\d \d+:\d\d")
        self.assertIn('dir="rtl"', (out / "default-he.html").read_text())

    def test_preview_of_another_language_and_template(self):
        out = self.directory / "out"
        own = self.root / "etc/velmar/templates/example.org/branded"
        shutil.copytree(Path(os.environ["VELMAR_SHARE"]) / "templates/default", own)
        (own / "body.txt.tpl").write_text("Branded, {{QUARANTINE_PERIOD_TO}} {{QUARANTINE_PERIOD_TOO}}")
        opener = self.directory / "bin/xdg-open"
        opener.parent.mkdir()
        opener.write_text('#!/bin/sh\nprintf %%s "$#$1" > %s\n' % (self.directory / "opened"))
        opener.chmod(0o755)
        done = subprocess.run([COMMAND, "preview", "anna@example.org", "--language", "de", "--template",
                               "example.org/branded", "--period", "86400", "--output", out, "--open", "--root", self.root],
                              env={**os.environ, "PATH": "%s:%s" % (opener.parent, os.environ["PATH"])},
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex((out / "report.txt").read_text(), r"^Branded, \d\d\.\d\d\.\d{4}, \d\d:\d\d ")
        self.assertIn("body.txt.tpl:1: unknown variable QUARANTINE_PERIOD_TOO", done.stderr)
        self.assertEqual((self.directory / "opened").read_text(), "1%s" % (out / "report.html"))
        for option, value in [("--language", "xx"), ("--template", "branded"), ("--template", "../default"),
                              ("--template", "lost/")]:
            self.assertIn('%s: "%s": ' % (option, value), self.on_host("preview", "anna@example.org", option, value, want=2))

    def test_lists_and_preferences(self):
        owner = "new@example.org"
        for name, entry in [("primaryaddr", "b@example.org"), ("notes", "x\u202ey\u0085z")]:
            self.on_host("lists", "add", owner, name, entry)
        self.assertIn('"no address"', self.on_host("lists", "add", owner, "primaryaddr", "no address", want=2))
        self.on_host("lists", "remove", owner, "primaryaddr", "b@example.org")
        self.assertIn("b@example.org", self.on_host("lists", "remove", owner, "primaryaddr", "b@example.org", want=1))
        self.assertEqual(self.on_host("lists", "show", owner), "notes  x\\xe2\\x80\\xaey\\xc2\\x85z\n")
        for code, want in [("pt-BR", "pt-BR"), ("none", "none (reports use en, as their template)")]:
            self.on_host("prefs", "set", owner, "language", code)
            self.assertEqual(self.on_host("prefs", "show", owner), "language  %s\n" % want)
        self.host.configure('template = "default"', 'template = "default-de"')
        self.assertIn("none (reports use de, ", self.on_host("prefs", "show", owner))
        self.assertRegex(self.on_host("preview", "anna@example.org", "--period", "864000", "--output", self.directory / "p")
                         and (self.directory / "p/report.txt").read_text(), r"\d\d\.\d\d\.20\d\d, \d\d:\d\d bis ")
        for code in ["xx", "deutsch!", "zzz-DE"]:
            self.assertIn(code, self.on_host("prefs", "set", owner, "language", code, want=2))

    def test_demo_refreshes_its_own_directory(self):
        self.on_host(*ONE_OF_ORG, "chiyo@example.org")
        self.host.configure("port = 443", "port = 444")
        (self.root / "etc/velmar/mine").touch()
        self.assertEqual(command("demo", self.root).returncode, 0)
        self.assertEqual(self.on_host("queue", "list"), "The queue is empty.\n")
        self.assertTrue((self.root / "etc/velmar/mine").exists())
        self.host.configure("port = 443", "port = 443")


if __name__ == "__main__":
    unittest.main()
