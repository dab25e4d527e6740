"""qzmovie build --dialog: the compression settings chosen in the standard compression dialog (a form
on the terminal, or the answers scripted in QTLAYER_ANSWERS) before the frames are added."""


def add_dialog_option(parser):
    parser.add_argument("--dialog", action="store_true",
                        help="choose the compression settings in the standard compression dialog before building "
                             "(--codec, --quality, --depth and --fps give what it shows first)")


def choose_settings(track, test_picture):
    """Shows the dialog with the first picture as its test image; raises ValueError when cancelled."""
    if not track.SelectCompressionSettings(test_picture):
        raise ValueError("compression settings cancelled")
