"""The records of the platform's answers: users, labels, apps, app versions and entity types."""

import pytest

from quenyx.core import Color
from quenyx.corvane import App, AppVersion, EntityType, Label, User

API = object()  # the records keep their client and never use it

VERSION = {
    "tag": "v1",
    "status": "published",
    "app_type": "editor",
    "sdk_version": "14.9.0",
    "python_version": "3.11",
    "created_at": "2024-03-01T10:15:30Z",
}


@pytest.mark.parametrize(
    "cls, answer, attributes, text",
    [
        (
            EntityType,
            {"id": 3, "class_name": "Beam", "label": "x"},
            {"id": 3, "name": "Beam"},
            "EntityType(id=3, name=Beam)",
        ),
        (App, {"id": 2, "name": "calc", "created_at": "t"}, {"id": 2, "name": "calc"}, "App(id=2, name=calc)"),
        (
            AppVersion,
            {"id": 9, **VERSION},
            {"id": 9, **VERSION},
            "AppVersion(id=9, tag=v1, status=published, app_type=editor)",
        ),
        (
            Label,
            {"id": 4, "name": "hot", "description": "d", "color": "#1E90FF"},
            {"id": 4, "name": "hot", "description": "d", "color": Color(30, 144, 255)},
            "Label(id=4, name=hot, color=Color(r=30, g=144, b=255))",
        ),
        (
            User,
            {"id": 5, "first_name": "Jo", "last_name": "Berg", "email": "e", "job_title": "j", "avatar": None},
            {"id": 5, "first_name": "Jo", "last_name": "Berg", "email": "e", "job_title": "j"},
            None,
        ),
    ],
)
def test_from_json(cls, answer, attributes, text):
    record = cls._from_json(API, answer)
    assert vars(record) == {"_api": API, **attributes}
    assert "id" not in answer  # taken out of the caller's answer
    with pytest.raises(KeyError, match="id"):
        cls._from_json(API, answer)
    if text:
        assert repr(record) == text
    with pytest.raises(TypeError, match="unhashable"):
        hash(record)


@pytest.mark.parametrize(
    "answer, message",
    [
        ({"id": 1}, "missing 1 required positional argument: 'class_name'"),
        ({"id": 1, "class_name": "B", "id_": 2}, "got multiple values for keyword argument 'id_'"),
        ({"id": 1, "class_name": "B", "api": 2}, "got multiple values for argument 'api'"),
    ],
)
def test_from_json_with_a_bad_answer(answer, message):
    with pytest.raises(TypeError, match=message):
        EntityType._from_json(API, answer)


def test_user_fields_are_keyword_only_and_full_name():
    with pytest.raises(TypeError):
        User(API, 1, "Jo", "Berg", "e", "j")
    user = User(API, id_=1, first_name="", last_name="Berg", email="e", job_title="j")
    assert user.full_name == " Berg"


def test_label_colour_with_or_without_hash():
    assert Label(API, 1, "n", "d", "1E90FF").color == Label(API, 1, "n", "d", "#1E90FF").color
    with pytest.raises(AttributeError):
        Label(API, 1, "n", "d", 0x1E90FF)


class SubApp(App):
    pass


class OtherSubApp(App):
    pass


class SubType(EntityType):
    pass


class OtherSubType(EntityType):
    pass


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (
            AppVersion(API, 9, "v1", "draft", "a", "b", "c", "d"),
            AppVersion(API, 9, "v1", "published", "x", "y", "z", "w"),
            True,
        ),
        (AppVersion(API, 9, "v1", "s", "a", "b", "c", "d"), AppVersion(API, 8, "v1", "s", "a", "b", "c", "d"), False),
        (App(API, 9, "v1"), AppVersion(API, 9, "v1", "s", "a", "b", "c", "d"), False),
        (SubApp(API, 1, "a"), OtherSubApp(API, 1, "a"), False),
        (App(API, 1, "a"), SubApp(API, 1, "a"), True),
        (SubApp(API, 1, "a"), App(API, 1, "a"), True),
        (SubType(API, 1, "B"), OtherSubType(API, 1, "B"), True),
        (EntityType(API, 1, "B"), EntityType(object(), 1, "B"), True),
        (EntityType(API, 1, "B"), EntityType(API, 1, "C"), False),
        (Label(API, 1, "n", "d", "fff"), Label(API, 1, "n", "d", "ffffff"), True),
        (
            User(API, id_=1, first_name="a", last_name="b", email="e", job_title="j"),
            User(API, id_=1, first_name="a", last_name="b", email="e", job_title="k"),
            False,
        ),
    ],
)
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal


class ForgettingKey(str):
    """A member name whose hashing, once `answer` is set, empties that answer."""

    answer = None

    def __hash__(self):
        if self.answer is not None:
            self.answer.clear()
        return str.__hash__(self)


def test_from_json_survives_a_member_name_that_empties_the_answer():
    key = ForgettingKey("class_name")
    answer = {"id": 3, "label": "x", key: "".join(["Be", "am"])}
    key.answer = answer
    del key  # the answer holds the only references to the name and its value
    record = EntityType._from_json(API, answer)
    assert answer == {} and (record.id, record.name) == (3, "Beam")
