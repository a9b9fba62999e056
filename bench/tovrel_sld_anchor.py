"""The benchmark's anchor for the Tovrel .sld reader: the sections of the output read with `str.find`,
`splitlines`, `split`, `zip` and `map(float, ...)`, as a user would write it for exactly the sections
that the bench output holds (well-formed blocks, every marker once per block). It gives the same
dictionaries as OutputFileParser's `vertical_results` and `residual_times` for that output."""


def body_lines(text, open_marker, close_marker, start=0):
    """The lines between the line of `open_marker` (searched from `start`) and the line of
    `close_marker` after it."""
    b = text.find(open_marker, start) + len(open_marker)
    return text[b:text.find(close_marker, b)].splitlines()[1:]


def columns(headers, rows):
    return {header: list(map(float, column)) for header, column in zip(headers, zip(*[row.split() for row in rows]))}


def coordinates(block):
    out = {}
    i = block.find(" co-ordinate")
    while i >= 0:
        start = block.rfind("\n", 0, i) + 1
        out[block[i - 1].lower()] = float(block[start:block.find("=", start, i)])
        i = block.find(" co-ordinate", i + 12)
    return out


def time_settlement(block):
    lines = body_lines(block, "[Time-Settlement per Load]", "[End of Time-Settlement per Load]")
    table = list(zip(*[line.split() for line in lines[2:]]))
    out = {"load_step_count": int(lines[1].split("=")[0]), "time_step_count": int(lines[0].split("=")[0]),
           "time": list(map(float, table[0]))}
    for j in range(1, len(table)):
        out[f"load_{j}"] = list(map(float, table[j]))
    return out


def vertical_data(block):
    start = block.find("[Time-dependent Data]")
    headers = body_lines(block, "[Column Indication]", "[End of Column Indication]", start)
    out = {}
    i = block.find("[Vertical Data at Time]", start)
    while i >= 0:
        e = block.find("[End of Vertical Data at Time]", i)
        lines = block[i:e].splitlines()
        out[float(lines[1].split("=")[0])] = columns(headers, lines[2:])
        i = block.find("[Vertical Data at Time]", e)
    return out


def vertical(block):
    start = block.find("[Stresses]")
    stresses = columns(body_lines(block, "[Column Indication]", "[End of Column Indication]", start),
                       body_lines(block, "[Stress Data]", "[End of Stress Data]", start)[1:])
    return {"coordinates": coordinates(block),
            "depths": list(map(float, body_lines(block, "[Depths]", "[End of Depths]")[1:])),
            "leakages": list(map(float, body_lines(block, "[Leakages]", "[End of Leakages]")[1:])),
            "drained_layers": list(map(float, body_lines(block, "[Drained Layers]", "[End of Drained Layers]")[1:])),
            "stresses": stresses, "time_settlement_per_load": time_settlement(block),
            "vertical_data": vertical_data(block)}


def verticals(section):
    out = {}
    i = section.find("[Vertical]")
    while i >= 0:
        e = section.find("[End of Vertical]", i) + len("[End of Vertical]")
        out[len(out) + 1] = vertical(section[i:e])
        i = section.find("[Vertical]", e)
    return out


def residual(section):
    start = section.find("[RESIDUAL SETTLEMENTS]")
    titles = body_lines(section, "[Column Indication]", "[End of Column Indication]", start)[1:]
    out, lists = {}, {}
    for row in body_lines(section, "[RESIDUAL SETTLEMENT DATA]", "[END OF RESIDUAL SETTLEMENT DATA]", start):
        values = row.split()
        number = int(values[0])
        per = lists.get(number)
        if per is None:
            columns_of = out[number] = {}
            per = lists[number] = [columns_of.setdefault(title, []) for title in titles]
        for column, value in zip(per, values[1:]):
            column.append(float(value))
    return out


def results(text):
    b = text.find("[Results]")
    return text[b:text.find("[End of Results]", b) + len("[End of Results]")]
