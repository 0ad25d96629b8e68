"""How every benchmark states a figure that has a goal: one line,
  "<figure>: <value><unit> (goal <op> <goal><unit>): met"   or "...: MISSED",
which bench/run_all.sh collects into the list of missed figures at the end
of `make bench`. bench/BenchGoal.h prints the same line for the C++
benchmarks."""


def report(figure, value, op, limit, unit=""):
    """Prints the figure's line (op is "<" or "<="); True when the goal is met."""
    met = value < limit if op == "<" else value <= limit
    print("%s: %.4g%s (goal %s %.4g%s): %s" % (figure, value, unit, op, limit, unit,
                                                "met" if met else "MISSED"), flush=True)
    return met
