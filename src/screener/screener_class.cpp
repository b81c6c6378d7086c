// TRSI and the screener settings live here.
