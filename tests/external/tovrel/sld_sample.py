"""Generated Tovrel .sld output texts: a results section of vertical blocks with every sub-block and a
residual settlement table, in any size and with any line end."""


def vertical_block(x, times=3, depths=4, seed=0.0):
    lines = ["[Vertical]", f"     {x:10.3f} =  X co-ordinate", f"     {0.0:10.3f} =  Z co-ordinate",
             "[Time-Settlement per Load]", f"      {times} = Time step count", "       2 = Load step count"]
    lines += [f"   {t * 1.5:.8f}     {-(t + seed) * 0.01:.8f}     {-(t + seed) * 0.02:.8f}" for t in range(times)]
    lines += ["[End of Time-Settlement per Load]", "[Depths]", f"       {depths} = Depth count"]
    lines += [f"     {-d * 0.5:.3f}" for d in range(depths)]
    lines += ["[End of Depths]", "[Leakages]", "       1 = Leakage count", "     0.250", "[End of Leakages]",
              "[Drained Layers]", "       1 = Layer count", "     1.000", "[End of Drained Layers]",
              "[Stresses]", "[Column Indication]", "Depth", "Effective stress", "Water pressure",
              "[End of Column Indication]", "[Stress Data]", f"       {depths} = Depth step count"]
    lines += [f"  {-d * 0.5:.4f}  {d * 9.5 + seed:.4f}  {d * 4.9:.4e}" for d in range(depths)]
    lines += ["[End of Stress Data]", "[End of Stresses]", "[Time-dependent Data]", "[Column Indication]", "Depth",
              "Settlement", "[End of Column Indication]"]
    for t in range(times):
        lines += ["[Vertical Data at Time]", f"     {t * 1.5:12.6f} = Time in days"]
        lines += [f"  {-d * 0.5:.4f}  {-(d + t + seed) * 0.001:.6f}" for d in range(depths)]
        lines += ["[End of Vertical Data at Time]"]
    lines += ["[End of Time dependent Data]", "[End of Vertical]"]
    return lines


def residual_table(verticals, rows_per_vertical):
    lines = ["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "Settlement",
             "[End of Column Indication]", "[DATA COUNT]", f"      {verticals * rows_per_vertical} = Data count",
             "[END OF DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]"]
    for v in range(1, verticals + 1):
        lines += [f"  {v:5d}  {r * 10.0:12.4f}  {-(r + v) * 0.0125:12.6f}" for r in range(rows_per_vertical)]
    lines += ["[END OF RESIDUAL SETTLEMENT DATA]"]
    return lines


def sld_text(verticals=3, times=3, depths=4, residual_rows=2, line_end="\n"):
    lines = ["Tovrel output", "FILENAME      : C:\\models\\case 1.sli", "[Results]"]
    for v in range(verticals):
        lines += vertical_block(v * 10.0, times, depths, seed=v)
    lines += residual_table(verticals, residual_rows)
    lines += ["[End of Results]", "trailer"]
    return line_end.join(lines) + line_end
