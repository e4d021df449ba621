"""tavlen.batch(): the tool's batch printing from Python, with the bytes it
sends checked against the same labels made through the raw layer."""
import os

import pytest

import tavlen
from tavlen import lib
from conftest import captured

TEMPLATE = {"label": {"width": 400, "height": 200, "gap": 16},
            "elements": [{"text": "{name}", "x": 40, "y": 30, "font": 2},
                         {"barcode": "{sku}", "x": 40, "y": 80, "type": "1", "f5": 2, "f6": 4, "f7": 50},
                         {"box": True, "x": 5, "y": 5, "f3": 2, "f4": 390, "f5": 190}]}


def made_with_the_raw_layer(directory, calls):
    lib.OpenPort(0)
    calls()
    lib.ClosePort()
    data = captured(directory)
    os.remove(os.path.join(directory, "PBuffi.txt"))
    return data


def test_rows_from_python_go_out_as_the_form_and_its_values(workdir):
    rows = [{"name": "Grüße", "sku": 111}, {"name": "Bo", "sku": "22", "copies": 3}]
    result = tavlen.batch(TEMPLATE, rows, port="file")
    sent = captured(workdir)
    assert result.ok and result.complete
    assert result.printed == [1, 2] and result.copies == 4 and result.mode == "form"

    def calls():
        lib.LBL_ClearBuffer()
        lib.LBL_SetLabelHeight(200, 16, 0, 0)
        lib.LBL_SetLabelWidth(400)
        lib.LBL_FormDel("TAVLENBATCH")
        lib.LBL_FormDownload("TAVLENBATCH")
        lib.LBL_DefineVariable(0, 95, "N", "$.elements[0]")
        lib.LBL_DefineVariable(1, 95, "N", "$.elements[1]")
        lib.LBL_DrawTextEx(40, 30, 0, 2, 1, 1, "N", "V00", 1)
        lib.LBL_DrawBarcodeEx(40, 80, 0, "1", 2, 4, 50, "N", "V01", 1)
        lib.LBL_DrawRectangle(5, 5, 2, 390, 190)
        lib.LBL_FormEnd()
        for name, sku, copies in (("Grüße", "111", 1), ("Bo", "22", 3)):
            lib.LBL_ClearBuffer()
            lib.LBL_ExecForm("TAVLENBATCH")
            lib.LBL_Download()
            lib.LBL_DownloadInitVar(name)
            lib.LBL_DownloadInitVar(sku)
            lib.LBL_PrintLabel(1, copies)
    assert sent == made_with_the_raw_layer(workdir, calls)
    assert result.form_bytes + result.bytes_per_label * 2 in range(len(sent) - 2, len(sent) + 3)


def test_a_data_file_whole_with_bad_rows_skipped(workdir):
    (workdir / "rows.tsv").write_text("name\tsku\nAnna\t1\n" + "x" * 96 + "\t2\nCy\t3\n", encoding="utf-8")
    result = tavlen.batch(TEMPLATE, "rows.tsv", mode="whole", on_error="skip")
    assert result.exit_code == 1 and result.complete and result.printed == [1, 3]
    (bad,) = result.failed
    assert (bad.row, bad.line, bad.path) == (2, 3, "$.elements[0].text")
    assert "too long for its field" in bad.message
    sent = captured(workdir)

    def calls():
        for name, sku in (("Anna", "1"), ("Cy", "3")):
            lib.LBL_ClearBuffer()
            lib.LBL_SetLabelHeight(200, 16, 0, 0)
            lib.LBL_SetLabelWidth(400)
            lib.LBL_DrawText(40, 30, 0, 2, 1, 1, "N", name)
            lib.LBL_DrawBarcode(40, 80, 0, "1", 2, 4, 50, "N", sku)
            lib.LBL_DrawRectangle(5, 5, 2, 390, 190)
            lib.LBL_PrintLabel(1, 1)
    assert sent == made_with_the_raw_layer(workdir, calls)


def test_a_bad_row_stops_the_run_and_a_bad_template_sends_nothing(workdir):
    with pytest.raises(tavlen.BatchError) as stopped:
        tavlen.batch(TEMPLATE, [{"name": "a", "sku": "1"}, {"name": "b"}, {"name": "c", "sku": "3"}])
    assert stopped.value.result.printed == [1]
    assert [(f.row, f.path) for f in stopped.value.result.failed] == [(2, "$.elements[1].barcode")]

    bad = {"label": {"width": 0}, "elements": [{"text": "{a", "x": 1, "y": 1}]}
    with pytest.raises(tavlen.BatchTemplateError) as refused:
        tavlen.batch(bad, [{"a": 1}])
    assert ("$.label.width", "0 is outside 1 to 65535") in refused.value.mistakes
    assert any(path == "$.elements[0].text" for path, _ in refused.value.mistakes)


def test_a_dry_run_draws_pictures_and_sends_nothing(workdir):
    result = tavlen.batch(TEMPLATE, [{"name": str(i), "sku": str(i)} for i in range(5)], dry_run=True,
                          png_dir=workdir / "previews", limit=3)
    assert result.printed == [1, 2, 3]
    assert sorted(os.listdir(workdir / "previews")) == ["label-00000%d.%s" % (i, e) for i in (1, 2, 3)
                                                         for e in ("json", "png")]
    assert not (workdir / "PBuffi.txt").exists()
