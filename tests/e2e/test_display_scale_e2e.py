"""The installer on displays scaled to 200 % and 150 % (Wine prefixes with
LogPixels 192 and 144): its windows come up at the scaled sizes, and clicks
at the scaled skin positions drive a whole installation.

    ORV_BUILD_DIR=build python3 -m unittest discover -s tests/e2e -t tests/e2e \\
        -p test_display_scale_e2e.py
"""
import os
import re
import shutil
import unittest

import e2e_support as e2e
from e2e_support import drv

PACKAGES = {}


def scaled(point, dpi):
    """A point of the 100 % skin at |dpi|, rounded as the windows round."""
    return tuple((v * dpi + 48) // 96 for v in point)


class ScaledDisplayTest(e2e.InstallerTestCase):
    dpi = 96

    @classmethod
    def setUpClass(cls):
        e2e.open_session(lambda work: e2e.make_sample_packages(work, PACKAGES),
                         prefix=e2e.scaled_prefix(cls.dpi))

    @classmethod
    def tearDownClass(cls):
        e2e.close_session()

    @classmethod
    def size(cls, width, height):
        return scaled((width, height), cls.dpi)

    def click(self, name, wid=None):
        e2e.session.click(scaled(drv.POINTS[name], self.dpi), wid)

    def wait_size(self, width, height, what):
        want = self.size(width, height)
        drv.wait_for(lambda: e2e.session.geometry()[2:] == want, 15,
                     what="%s at %dx%d (now %s)" % (what, want[0], want[1],
                                                    e2e.session.geometry()))

    def open_and_visit_the_custom_panel(self):
        """Starts the installer, and goes to the custom panel and back."""
        self.start()
        self.wait_size(492, 402, "the main window")
        self.click("custom")
        self.wait_size(492, 472, "the custom panel")
        self.click("back")
        self.wait_size(492, 402, "the start panel")

    def confirm_dialog(self):
        """The confirm dialog the close button opens, at the scaled size."""
        self.click("close")
        return e2e.session.find_dialog("^%s$" % re.escape(e2e.CONFIRM_EN),
                                       size=self.size(*drv.DIALOG_SIZE))


class TwoHundredPercentTest(ScaledDisplayTest):
    dpi = 192
    window_width = 984

    def test_clicks_at_scaled_positions_install_the_game(self):
        self.open_and_visit_the_custom_panel()
        self.click("install_now")
        self.wait_marker()
        self.assert_unpacked(PACKAGES["small"], self.folder())
        self.assertTrue(os.path.exists(self.shortcuts()["desktop"]))

    def test_the_path_editor_covers_the_scaled_field(self):
        target = e2e.session.wine_path("VelmoraScaled")
        self.addCleanup(shutil.rmtree, target, True)
        self.start()
        self.click("custom")
        self.wait_size(492, 472, "the custom panel")
        self.click("path_edit")
        # The editor sits on the field's text area: the field less 10 pixels
        # left and right, 5 above and 2 below, all doubled.
        field = drv.element_rect("id_edit_installpath")
        want = self.size(field[2] - 20, field[3] - 7)
        drv.wait_for(lambda: [w for w in e2e.session.visible_windows("^$")
                              if (e2e.session.geometry(w) or (0, 0, 0, 0))[2:] == want],
                     15, what="an editor of %dx%d" % want)
        e2e.select_field_text()
        e2e.session.type("C:\\VelmoraScaled\\")
        e2e.session.click(scaled(e2e.LOCATION_LABEL, self.dpi))
        self.click("install_custom")
        folder = os.path.join(target, "ORVChina")
        self.wait_marker(folder)
        self.assert_unpacked(PACKAGES["small"], folder)

    def test_the_confirm_dialog_is_scaled_and_answers(self):
        self.start()
        wid = self.confirm_dialog()
        self.assertEqual(e2e.session.geometry(wid)[2:], (764, 464))
        self.click("dialog_no", wid)
        drv.wait_for(lambda: not e2e.session.is_viewable(wid), 15, what="the dialog to close")
        self.assertTrue(e2e.session.is_viewable())
        self.assertIsNone(e2e.session.installer.poll(), "the installer ended")


class OneHundredFiftyPercentTest(ScaledDisplayTest):
    dpi = 144
    window_width = 738

    def test_windows_open_at_the_scaled_sizes(self):
        self.open_and_visit_the_custom_panel()
        wid = self.confirm_dialog()
        self.assertEqual(e2e.session.geometry(wid)[2:], (573, 348))
        self.click("dialog_yes", wid)
        self.assert_exit(1)


if __name__ == "__main__":
    unittest.main()
