#!/usr/bin/env python3
"""Reads a report the way its consumer would and prints what it found, one fact a line:
"case <path> <words>", "message <path> <JSON string>" and the like, for the test to compare.

    read_report.py json FILE SCHEMA     validated against the JSON schema (jsonschema)
    read_report.py listing FILE SCHEMA  a test.list --format json document, validated too
    read_report.py junit FILE           parsed by xml.etree, with each case's tags
    read_report.py sonarqube FILE       parsed by xml.etree
    read_report.py teamcity FILE        service messages as TeamCity documents them
    read_report.py github FILE          workflow commands as GitHub documents them
    read_report.py html FILE            a DOM that Chromium dumped (--dump-dom)
"""
import html.parser
import json
import sys
import xml.etree.ElementTree as ElementTree


def quoted(text):
    return json.dumps(text)


def read_json(path, schema_path):
    import jsonschema

    with open(path, encoding="utf-8") as source:
        report = json.load(source)
    with open(schema_path, encoding="utf-8") as source:
        schema = json.load(source)
    jsonschema.validate(report, schema)
    print("schema", report["schema"], report["version"], "seed", json.dumps(report["seed"]))
    totals = report["totals"]
    print("totals", *(f"{k}={totals[k]}" for k in ("tests", "passed", "failed", "skipped", "flaky")))
    for run in report["runs"]:
        print("run", quoted(run["path"]), run["end"], len(run["cases"]))
        for case in run["cases"]:
            path = case["path"]
            flaky = " flaky" if case["flaky"] else ""
            print("case", path, case["outcome"], case["attempts"], end=flaky + "\n")
            if case["file"] is not None:
                print("at", path, f"{case['file']}:{case['line']}")
            if case.get("tags"):
                print("tags", path, ",".join(case["tags"]))
            if case["outcome"] != "passed":
                print("message", path, quoted("\n".join(case["message"])))
            for stream in ("stdout", "stderr"):
                if case[stream]:
                    print(stream, path, quoted(case[stream]))


def read_listing(path, schema_path):
    import jsonschema

    with open(path, encoding="utf-8") as source:
        listing = json.load(source)
    with open(schema_path, encoding="utf-8") as source:
        jsonschema.validate(listing, json.load(source))
    print("listing", quoted(listing["path"]), len(listing["cases"]))
    for case in listing["cases"]:
        assert case["path"] == (case["suite"] + "." + case["name"]), case
        where = f"{case['file']}:{case['line']}" if case["file"] is not None else "nowhere"
        print("case", case["path"], where, ",".join(case["tags"]) or "-",
              "disabled" if case["disabled"] else "enabled")


def read_junit(path):
    root = ElementTree.parse(path).getroot()
    print("root", root.tag, "tests=" + root.get("tests"), "skipped=" + root.get("skipped"))
    for suite in root.findall("testsuite"):
        for case in suite.findall("testcase"):
            name = case.get("classname") + "." + case.get("name")
            kinds = [child.tag for child in case
                     if child.tag not in ("system-out", "system-err", "properties")]
            print("case", name, kinds[0] if kinds else "passed")
            tags = [p.get("value") for p in case.findall("properties/property")
                    if p.get("name") == "tag"]
            if tags:
                print("tags", name, ",".join(tags))
            for child in case:
                if child.get("message") is not None:
                    print("message", name, quoted(child.get("message")))


def read_sonarqube(path):
    root = ElementTree.parse(path).getroot()
    print("root", root.tag, root.get("version"))
    for file in root.findall("file"):
        for case in file.findall("testCase"):
            name = case.get("name")
            int(case.get("duration"))  # a whole number of milliseconds, or this fails
            kinds = [child.tag for child in case]
            print("case", name, kinds[0] if kinds else "passed")
            print("file", name, file.get("path"))
            for child in case:
                print("message", name, quoted(child.get("message")))
                if child.text:
                    print("text", name, quoted(child.text))


def teamcity_messages(path):
    """Each ##teamcity[name attr='value' ...] line as (name, {attr: value}); other lines
    are skipped, as TeamCity skips them."""
    escapes = {"'": "'", "n": "\n", "r": "\r", "|": "|", "[": "[", "]": "]",
               "x": "\u0085", "l": "\u2028", "p": "\u2029"}
    with open(path, encoding="utf-8") as source:
        for line in source:
            line = line.rstrip("\n")
            if not line.startswith("##teamcity[") or not line.endswith("]"):
                continue
            body = line[len("##teamcity["):-1]
            name, _, rest = body.partition(" ")
            attributes = {}
            at = 0
            while at < len(rest):
                if rest[at] == " ":
                    at += 1
                    continue
                equals = rest.index("='", at)
                key = rest[at:equals]
                at = equals + 2
                value = []
                while rest[at] != "'":
                    if rest[at] == "|":
                        if rest[at + 1:at + 3] == "0x":
                            value.append(chr(int(rest[at + 3:at + 7], 16)))
                            at += 7
                            continue
                        value.append(escapes[rest[at + 1]])
                        at += 2
                        continue
                    value.append(rest[at])
                    at += 1
                attributes[key] = value and "".join(value) or ""
                at += 1
            yield name, attributes


def read_teamcity(path):
    attempts = {}
    order = []
    open_suites = []
    state = None
    for name, attributes in teamcity_messages(path):
        if name == "testSuiteStarted":
            open_suites.append(attributes["name"])
            print("suite", quoted(attributes["name"]))
        elif name == "testSuiteFinished":
            assert open_suites.pop() == attributes["name"]
        elif name == "testStarted":
            assert state is None, "a test started inside another"
            state = "passed"
        elif name == "testFailed":
            state = "failed"
            print("message", attributes["name"], quoted(attributes["details"]))
        elif name == "testIgnored":
            state = "ignored"
        elif name in ("testStdOut", "testStdErr"):
            stream = "stdout" if name == "testStdOut" else "stderr"
            print(stream, attributes["name"], quoted(attributes["out"]))
        elif name == "testFinished":
            test = attributes["name"]
            if test not in attempts:
                order.append(test)
                attempts[test] = []
            attempts[test].append(state)
            state = None
    assert not open_suites, "a suite was left open"
    for test in order:
        print("case", test, ",".join(attempts[test]))


def read_github(path):
    def decode(text, property):
        text = text.replace("%0D", "\r").replace("%0A", "\n")
        if property:
            text = text.replace("%3A", ":").replace("%2C", ",")
        return text.replace("%25", "%")

    with open(path, encoding="utf-8") as source:
        for line in source:
            line = line.rstrip("\n")
            if not line.startswith("::"):
                continue
            command, _, rest = line[2:].partition(" ")
            props, _, data = rest.partition("::")
            fields = dict(item.split("=", 1) for item in props.split(",") if item)
            fields = {key: decode(value, True) for key, value in fields.items()}
            title = fields["title"].split(" ")[0]
            where = f"@{fields['file']}:{fields['line']}" if "file" in fields else ""
            print("case", title, command + where)
            print("message", title, quoted(decode(data, False)))


class PageReader(html.parser.HTMLParser):
    """Collects the report's facts from the rendered DOM: ids, data attributes, text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.texts = {}
        self.facts = []
        self.scripts = 0
        self.article = None
        self.row = None
        self.trend = None

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "script":
            self.scripts += 1
        if tag == "article":
            self.article = attributes.get("data-path")
            self.facts.append(f"case {self.article} {attributes.get('data-outcome')}")
        if tag == "div" and "data-suite" in attributes:
            self.facts.append("suite {} {} {} {}".format(attributes["data-suite"],
                              attributes["data-passed"], attributes["data-failed"],
                              attributes["data-skipped"]))
        if tag == "div" and "row" in attributes.get("class", "").split() and "data-path" in attributes:
            self.facts.append(f"slow {attributes['data-path']}")
            self.row = attributes["data-path"]
        if tag == "svg" and "data-trend" in attributes:
            self.trend = []
        if tag == "rect" and self.trend is not None:
            self.trend.append(attributes.get("data-outcome"))
        key = None
        if attributes.get("id", "").startswith("count-"):
            key = attributes["id"]
        elif tag == "pre" and self.article is not None:
            key = f"{attributes.get('class')} {self.article}"
        self.stack.append((tag, key))
        if key is not None:
            self.texts[key] = ""

    def handle_endtag(self, tag):
        while self.stack:
            opened, key = self.stack.pop()
            if key is not None:
                self.facts.append(f"{key} {quoted(self.texts[key])}" if " " in key
                                  else f"{key} {self.texts[key]}")
            if opened == "article":
                self.article = None
            if opened == "div":
                self.row = None
            if opened == "svg" and self.trend is not None:
                where = self.article or self.row
                self.facts.append(f"trend {where} {','.join(self.trend)}")
                self.trend = None
            if opened == tag:
                break

    def handle_data(self, data):
        for _, key in self.stack:
            if key is not None:
                self.texts[key] += data


def read_html(path):
    reader = PageReader()
    with open(path, encoding="utf-8") as source:
        reader.feed(source.read())
    reader.close()
    for fact in reader.facts:
        print(fact)
    print("scripts", reader.scripts)


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "json":
        read_json(sys.argv[2], sys.argv[3])
    elif kind == "listing":
        read_listing(sys.argv[2], sys.argv[3])
    else:
        {"junit": read_junit, "sonarqube": read_sonarqube, "teamcity": read_teamcity,
         "github": read_github,
         "html": read_html}[kind](sys.argv[2])
