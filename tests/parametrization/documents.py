"""Comparison of JSON documents for the form tests."""

import json


def same_document(actual, expected):
    """Equal JSON documents, key order included."""
    return json.dumps(actual) == json.dumps(expected) and actual == expected
