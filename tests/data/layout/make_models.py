#!/usr/bin/python3
"""Writes the small layout models the layout tests load, beside this script.

Run once by hand when a model changes (needs Debian's python3-onnx); the
.onnx files are committed so the tests need no generator. Each model ignores
its picture apart from one ReduceMean times zero, so the runtime still checks
the input's shape while the output is a fixed table of detections.
"""
import math
import pathlib

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = pathlib.Path(__file__).resolve().parent
OPSET = 13


def constant_output(name, input_dims, table, output_dims=None, out_type=TensorProto.FLOAT):
    """A model whose output is `table` (plus 0 × the input's mean)."""
    table = np.asarray(table, dtype=np.float32)
    nodes = [
        helper.make_node("ReduceMean", ["images"], ["mean"], axes=[1, 2, 3], keepdims=0),
        helper.make_node("Mul", ["mean", "zero"], ["nothing"]),
        helper.make_node("Add", ["table", "nothing"], ["sum"]),
    ]
    if out_type == TensorProto.FLOAT:
        nodes[-1].output[0] = "output"
    else:
        nodes.append(helper.make_node("Cast", ["sum"], ["output"], to=out_type))
    graph = helper.make_graph(
        nodes,
        name,
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, input_dims)],
        [helper.make_tensor_value_info("output", out_type,
                                       output_dims if output_dims is not None else table.shape)],
        initializer=[
            numpy_helper.from_array(table, "table"),
            numpy_helper.from_array(np.zeros([1], dtype=np.float32), "zero"),
        ],
    )
    return graph


def save(graph, file_name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="qorl-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, str(HERE / file_name))


def post_nms_rows(width, height):
    """300 rows of x1, y1, x2, y2 (input pixels), score, class."""
    rows = np.zeros([1, 300, 6], dtype=np.float32)
    # The one detection that survives: class 1 is text, 10 %..60 % of the page.
    rows[0, 0] = [0.1 * width, 0.1 * height, 0.6 * width, 0.6 * height, 0.9, 1]
    # Overlaps it by far more than half with a lower score: suppressed.
    rows[0, 1] = [0.12 * width, 0.12 * height, 0.6 * width, 0.6 * height, 0.8, 3]
    # Below the score threshold.
    rows[0, 2] = [0.7 * width, 0.7 * height, 0.9 * width, 0.9 * height, 0.3, 5]
    # Non-finite score, box and class: skipped however they compare.
    rows[0, 3] = [0.7 * width, 0.1 * height, 0.9 * width, 0.2 * height, math.nan, 0]
    rows[0, 4] = [0.7 * width, 0.3 * height, math.inf, 0.4 * height, 0.95, 0]
    rows[0, 5] = [0.7 * width, 0.5 * height, 0.9 * width, 0.6 * height, 0.95, math.inf]
    return rows


def raw_candidates(classes, count):
    """Candidates of centre x, centre y, width, height and class scores, one per row."""
    rows = np.zeros([count, 4 + classes], dtype=np.float32)

    def put(i, box, cls, score):
        rows[i, :4] = box
        rows[i, 4 + cls] = score
        rows[i, 4 + (cls + 1) % classes] = score / 2  # a weaker second class

    put(0, [0.3, 0.3, 0.2, 0.2], 2, 0.9)
    put(1, [0.31, 0.3, 0.2, 0.2], 4, 0.7)    # nearly the same box: suppressed
    put(2, [0.7, 0.7, 0.2, 0.4], 0, 0.8)
    put(3, [0.5, 0.9, 0.2, 0.1], 1, 0.4)     # below the score threshold
    put(4, [0.1, 0.9, 0.1, 0.1], 3, 0.6)
    rows[5, :] = math.nan                    # a broken candidate
    rows[5, 4] = 0.99
    return rows


def main():
    # Post-NMS output [1, 300, 6] on a fixed 608 × 800 input.
    save(constant_output("postnms", [1, 3, 800, 608], post_nms_rows(608, 800)), "postnms.onnx")
    # The finite rows as int64: the detector must refuse to read them as floats.
    finite = post_nms_rows(608, 800)
    finite[0, 3:6] = 0
    save(constant_output("postnms_int64", [1, 3, 800, 608], finite, out_type=TensorProto.INT64),
         "postnms_int64.onnx")
    # A shape that promises rows the output does not hold: zero batch entries.
    save(constant_output("postnms_empty", [1, 3, 800, 608], np.zeros([0, 300, 6]),
                         output_dims=[0, 300, 6]), "postnms_empty.onnx")
    # Raw channel-major output [1, 4 + 10, 20] with a dynamic input size.
    raw = raw_candidates(10, 20).T[np.newaxis]
    save(constant_output("raw", [1, 3, "height", "width"], raw), "raw.onnx")
    # Raw row-major output [1, 20, 4 + 5].
    rowmajor = raw_candidates(5, 20)[np.newaxis]
    save(constant_output("rowmajor", [1, 3, 640, 640], rowmajor), "rowmajor.onnx")
    # A declared input far beyond any page picture.
    save(constant_output("huge", [1, 3, 800, 4097], post_nms_rows(4097, 800)),
         "huge.onnx")
    # Not an image model at all: one Identity node on a vector.
    identity = helper.make_graph(
        [helper.make_node("Identity", ["x"], ["y"])], "identity",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [2])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [2])])
    save(identity, "identity.onnx")


if __name__ == "__main__":
    main()
