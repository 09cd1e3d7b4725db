"""torvel-kit: reads torvel's run directories into arrays and turns them into structure files,
per-frame metrics, best models and plots."""

__version__ = "0.1.0"
