# SPDX-License-Identifier: MIT
"""Joins line models exported by train.py into one ONNX model whose member networks they are (its
output holds each member's log probabilities in turn, along the class axis: the recogniser
reads the line as the members agree on it best), and writes its figures and the recognition
tests' fixtures.

The joined graph is run here by a small PyTorch interpreter of its nodes, so that the fixture's
logits come from PyTorch, not from the OpenCV the tests check.
"""
import argparse
import os

import numpy as np
import onnx
import torch
import torch.nn.functional as F
from onnx import helper, numpy_helper

import calibrate
import lineprep
import train


def join(paths):
    models = [onnx.load(p) for p in paths]
    nodes, initializers, outputs = [], [], []
    line_input = models[0].graph.input[0].name
    for k, model in enumerate(models):
        graph = model.graph
        if graph.input[0].name != line_input:
            raise RuntimeError("the models do not share their input's name")

        def renamed(name, k=k):
            return name if name in ("", line_input) else f"m{k}_{name}"

        for tensor in graph.initializer:
            copy = onnx.TensorProto()
            copy.CopyFrom(tensor)
            copy.name = renamed(tensor.name)
            initializers.append(copy)
        for node in graph.node:
            copy = onnx.NodeProto()
            copy.CopyFrom(node)
            copy.name = renamed(node.name) if node.name else ""
            del copy.input[:]
            copy.input.extend(renamed(v) for v in node.input)
            del copy.output[:]
            copy.output.extend(renamed(v) for v in node.output)
            nodes.append(copy)
        nodes.append(helper.make_node("LogSoftmax", [renamed(graph.output[0].name)],
                                      [f"m{k}_logp"], axis=1))
        outputs.append(f"m{k}_logp")
    first = models[0].graph
    nodes.append(helper.make_node("Concat", outputs, [first.output[0].name], axis=1))
    output = onnx.ValueInfoProto()
    output.CopyFrom(first.output[0])
    shape = output.type.tensor_type.shape.dim
    if len(shape) > 1 and shape[1].HasField("dim_value"):
        shape[1].dim_value *= len(models)
    graph = helper.make_graph(nodes, "suzhou-lines", [first.input[0]], [output], initializers)
    joined = helper.make_model(graph, opset_imports=models[0].opset_import)
    joined.ir_version = models[0].ir_version
    onnx.checker.check_model(joined)
    return joined


def attribute(node, name, default):
    for a in node.attribute:
        if a.name == name:
            return helper.get_attribute_value(a)
    return default


def run(model, x):
    """The graph's output for input x, computed node by node with PyTorch."""
    values = {t.name: torch.from_numpy(numpy_helper.to_array(t).copy())
              for t in model.graph.initializer}
    values[model.graph.input[0].name] = x
    for node in model.graph.node:
        args = [values[name] for name in node.input if name]
        if node.op_type == "Conv":
            pads = attribute(node, "pads", [0, 0, 0, 0])
            if pads[0] != pads[2] or pads[1] != pads[3]:
                raise RuntimeError("uneven padding")
            out = F.conv2d(args[0], args[1], args[2] if len(args) > 2 else None,
                           stride=attribute(node, "strides", [1, 1]), padding=pads[:2],
                           dilation=attribute(node, "dilations", [1, 1]),
                           groups=attribute(node, "group", 1))
        elif node.op_type == "Relu":
            out = F.relu(args[0])
        elif node.op_type == "MaxPool":
            pads = attribute(node, "pads", [0, 0, 0, 0])
            out = F.max_pool2d(args[0], attribute(node, "kernel_shape", None),
                               stride=attribute(node, "strides", None), padding=pads[:2],
                               ceil_mode=bool(attribute(node, "ceil_mode", 0)))
        elif node.op_type == "Add":
            out = args[0] + args[1]
        elif node.op_type == "Mul":
            out = args[0] * args[1]
        elif node.op_type == "Concat":
            out = torch.cat(args, dim=attribute(node, "axis", 0))
        elif node.op_type == "LogSoftmax":
            out = F.log_softmax(args[0], dim=attribute(node, "axis", -1))
        else:
            raise RuntimeError(f"no interpreter for {node.op_type}")
        values[node.output[0]] = out
    return values[model.graph.output[0].name]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--out", required=True, help="directory for the joined model")
    parser.add_argument("--fixtures", help="directory for the recognition tests' fixtures")
    parser.add_argument("models", nargs="+")
    args = parser.parse_args()

    torch.set_num_threads(1)
    prep = lineprep.LinePrep(args.lib)
    val = train.read_split(args.data, "val")
    labels = [t for _, _, t in val]
    x = train.prepared_tensor(prep, [p for _, p, _ in val])
    lines = []
    judge = calibrate.Judge(args.lib)
    geometries = [prep.prepare(p)[1] for _, p, _ in val]

    def read(logits):
        """The recogniser's readings of the lines and its line probabilities."""
        out = logits[:, :, 0, :].numpy()
        results = [judge(o, g) for o, g in zip(out, geometries)]
        return [r[0] for r in results], [r[1] for r in results]

    lines = []
    with torch.no_grad():
        for path in args.models:
            cer, acc = train.figures(train.decode(run(onnx.load(path), x)), labels)
            lines.append(f"member {path}: val CER {cer:.4f}, sequence accuracy {acc:.4f}")
            print(lines[-1], flush=True)
        joined = join(args.models)
        logits = run(joined, x)
        fonts = train.usable_fonts()
        others = train.other_writing(prep, fonts, train.OTHER_WRITING_SEED) if fonts else None
        if others is None:
            none = float("nan")
        else:
            out = run(joined, others)[:, :, 0, :].numpy()
            none = sum(judge(o, np.zeros(8, np.int32) + 1)[0] == "" for o in out) / len(out)
    readings, probabilities = read(logits)
    cer, acc = train.figures(readings, labels)
    # The line confidence on the validation lines: how many are left unmarked, and of those how
    # many are right, as the recogniser judges them.
    doubt_below = judge.lib.quenzar_line_doubtful_below()
    unmarked = right_unmarked = 0
    for label, reading, probability in zip(labels, readings, probabilities):
        if reading and probability >= doubt_below:
            unmarked += 1
            right_unmarked += reading == label
    os.makedirs(args.out, exist_ok=True)
    onnx.save(joined, os.path.join(args.out, "suzhou-lines.onnx"))
    with open(os.path.join(args.out, "suzhou-lines.txt"), "w") as f:
        f.write("The line model suzhou-lines.onnx, made by scripts/train-recognizer.sh: "
                + ("the log probabilities of its member\n" if len(args.models) == 1
                   else f"the log probabilities of its {len(args.models)} members, the line read "
                        "as they agree on it best\n"))
        # Whether the members held val out, as train.py recorded it.
        with open(os.path.join(os.path.dirname(args.models[0]), "suzhou-lines.txt")) as member:
            held_out = next((l.split(":", 1)[1].strip() for l in member
                             if l.startswith("held_out:")), "unknown")
        f.write(f"val_held_out: {'yes' if held_out == 'val' else 'no, trained on'}\n")
        f.write(f"val_cer: {cer:.4f}\nval_sequence_accuracy: {acc:.4f}\n"
                f"val_images: {len(labels)}\nother_writing_read_as_none: {none:.3f}\n"
                f"val_unmarked: {unmarked}\nval_right_among_unmarked: {right_unmarked}\n"
                f"doubtful_below: {doubt_below:.3f}\n")
        for path in args.models:
            with open(os.path.join(os.path.dirname(path), "suzhou-lines.txt")) as member:
                f.write(f"\nmember {os.path.basename(os.path.dirname(path))}:\n")
                f.write("".join("  " + l for l in member.readlines()[1:]))
    print(f"validation: CER {cer:.4f}, sequence accuracy {acc:.4f}, {len(labels)} lines; "
          f"lines of other writing read as none: {none:.3f}; unmarked {unmarked}, of which "
          f"right {right_unmarked}")
    for (name, _, label), p in zip(val, readings):
        if p != label:
            print(f"  {name}: {label} read as {p}")
    if args.fixtures:
        train.write_fixtures(args.fixtures, prep, val, logits)


if __name__ == "__main__":
    main()
