"""python -m tolva: the tolva command."""
import sys

from tolva.cli import main

sys.exit(main())
