"""Entry point: python3 -m torvel_kit SUBCOMMAND ..."""
import sys

from torvel_kit.cli import main

sys.exit(main())
