"""Notes that quenyx.testing adds to an error on its way to an app's test: what the platform's
stand-ins could not answer during the failing call, or that the test runs outside a platform. The
error itself (its type and message) stays the one the kit raised."""

import sys
from collections.abc import Mapping
from typing import Any, Optional

PREFIX = "quenyx.testing: "

_OUTSIDE = {
    "Environment is not set": (
        "no platform is running, so the kit's REST client has no address (QUENYX_API_ENDPOINT): "
        "ask for the quenyx_platform fixture (quenyx_storage for a view whose result holds files, "
        "quenyx_addon for add-on jobs), or run inside `with Platform():`"),
    "Token is not set": (
        "no platform is running, so the job has no token, which the platform gives its jobs: ask for the "
        "quenyx_addon fixture for add-on jobs (quenyx_platform for the REST interface), or run inside "
        "`with Platform():`"),
    "Job token is not initialized": (
        "a worker analysis runs outside a platform, which gives the job its token: ask for the "
        "quenyx_worker fixture and install the analysis's queue ({install}), or run inside "
        "`with WorkerQueue({queue}) as queue: queue.install()`"),
}
# "Token is not set" of an add-on call, which names its job.
_ADDON_JOB = ("an add-on job ({job}) runs outside a platform, which gives the job its token: ask for the quenyx_addon "
              "fixture and set quenyx_addon.answers[{job}], or run inside `with AddonService(answers={{{job}: ...}}):`")


def _entered() -> list[Any]:
    """The platforms entered and not yet left (none while the servers are not imported)."""
    servers = sys.modules.get("quenyx.testing._servers")
    return list(servers._ENTERED) if servers is not None else []


def positions() -> dict[Any, Any]:
    """Where the server log of each entered platform stands: taken at the start of a call, whose
    error is then noted with what the platforms met since (``explain(error, since)``)."""
    return {platform: platform._position() for platform in _entered()}


def move_on() -> None:
    """What the entered platforms received so far belongs to earlier calls: an error of the code
    that runs from here is noted only with what they receive from now on. At the end of each of
    the calls, at the start of a test or a ``with`` block, and when the test sets up a service."""
    for platform in _entered():
        platform._since = platform._position()


def explain(error: BaseException, since: Optional[Mapping[Any, Any]] = None) -> None:
    """Adds to ``error`` the notes of every entered :class:`Platform`, on what it could not answer
    during the failing call: since ``since`` (a call's :func:`positions` at its start), else since
    the platform last moved on (:func:`move_on`); or, when none is entered, what the kit's "not
    set" errors in its chain lack."""
    platforms = _entered()
    if platforms:
        starts = since or {}
        notes = [note for platform in platforms for note in platform._notes(starts.get(platform, platform._since))]
    else:
        notes = _outside(error)
    for note in notes:
        if PREFIX + note not in (getattr(error, "__notes__", None) or []):
            error.add_note(PREFIX + note)


def _outside(error: BaseException) -> list[str]:
    notes = []
    seen = set()
    current: Optional[BaseException] = error
    while current is not None and id(current) not in seen:
        seen.add(id(current))
        text = str(current) if isinstance(current, OSError) else None
        job = _addon_job(current) if text == "Token is not set" else None
        if job is not None:
            notes.append(_ADDON_JOB.format(job=repr(job)))
        elif text in _OUTSIDE:
            queue = _analysis_queue(current)
            shown = repr(queue) if queue is not None else "queue"
            notes.append(_OUTSIDE[text].format(install=f"quenyx_worker({shown}).install()", queue=shown))
        current = current.__cause__ or current.__context__
    return notes


def _addon_job(error: BaseException) -> Optional[str]:
    """The job name of the add-on call that raised ``error``: the first argument of the runtime's
    ``_post_on_addon_endpoint`` in the traceback."""
    tb = error.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_name == "_post_on_addon_endpoint" and code.co_argcount:
            job = tb.tb_frame.f_locals.get(code.co_varnames[0])
            return job if isinstance(job, str) else None
        tb = tb.tb_next
    return None


def _analysis_queue(error: BaseException) -> Optional[str]:
    """The worker queue of the analysis whose ``execute`` raised ``error``: the kit's frame of the
    call, the innermost of the traceback, holds the analysis as ``self``."""
    tb = error.__traceback__
    while tb is not None and tb.tb_next is not None:
        tb = tb.tb_next
    queue = getattr(tb.tb_frame.f_locals.get("self"), "_queue_name", None) if tb is not None else None
    return queue if isinstance(queue, str) else None
