"""End-to-end harness: runs the real program under Xvfb against a local HTTPS dashboard."""
