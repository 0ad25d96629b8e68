#include "tests/mediaengine/support/AudioCompare.h"

#include <algorithm>
#include <cmath>

namespace mediaengine::test {

std::vector<double> Envelope(const std::vector<int16_t>& s, int rate) {
  const size_t window = static_cast<size_t>(rate / 100);
  std::vector<double> env;
  for (size_t i = 0; i + window <= s.size(); i += window) {
    double sum = 0;
    for (size_t j = i; j < i + window; ++j) {
      sum += double(s[j]) * s[j];
    }
    env.push_back(std::sqrt(sum / double(window)));
  }
  return env;
}

namespace {

double Pearson(const std::vector<double>& a, const std::vector<double>& b, size_t offset) {
  const size_t n = std::min(a.size(), b.size() > offset ? b.size() - offset : 0);
  if (n < 10) {
    return 0;
  }
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i + offset];
  }
  ma /= double(n);
  mb /= double(n);
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = a[i] - ma, y = b[i + offset] - mb;
    sab += x * y;
    saa += x * x;
    sbb += y * y;
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

} // namespace

int FindLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& received, int rate, int maxLagMs) {
  const std::vector<double> a = Envelope(reference, rate);
  const std::vector<double> b = Envelope(received, rate);
  size_t best = 0;
  double bestR = -2;
  for (size_t lag = 0; lag <= size_t(maxLagMs / 10); ++lag) {
    const double r = Pearson(a, b, lag);
    if (r > bestR) {
      bestR = r;
      best = lag;
    }
  }
  // Refine to the sample by waveform correlation around the envelope lag.
  const long window = rate / 100;
  long bestSample = long(best) * window;
  double bestDot = -1e300;
  for (long lag = std::max(0L, long(best) * window - window); lag <= long(best) * window + window; ++lag) {
    double dot = 0;
    for (size_t i = 0; i < reference.size() && i + size_t(lag) < received.size(); ++i) {
      dot += double(reference[i]) * received[i + size_t(lag)];
    }
    if (dot > bestDot) {
      bestDot = dot;
      bestSample = lag;
    }
  }
  return int(bestSample);
}

double MedianSegmentSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& rec, int rate, int lag,
                        int searchMs) {
  const size_t seg = size_t(rate / 50);
  double peak = 0;
  for (int16_t s : ref) {
    peak = std::max(peak, std::abs(double(s)));
  }
  const long search = long(rate) * searchMs / 1000;
  long currentLag = lag; // follows the playout delay as it grows or shrinks
  std::vector<double> snrs;
  for (size_t start = 0; start + seg <= ref.size(); start += seg) {
    double energy = 0;
    for (size_t i = start; i < start + seg; ++i) {
      energy += double(ref[i]) * ref[i];
    }
    if (std::sqrt(energy / double(seg)) < peak / 30) {
      continue; // quiet: the measure would be noise over noise
    }
    double best = -100;
    long bestLag = currentLag;
    for (long d = -search; d <= search; ++d) {
      const long offset = long(start) + currentLag + d;
      if (offset < 0 || size_t(offset) + seg > rec.size()) {
        continue;
      }
      double noise = 0;
      for (size_t i = 0; i < seg; ++i) {
        const double e = double(ref[start + i]) - rec[size_t(offset) + i];
        noise += e * e;
      }
      const double snr = noise == 0 ? 120.0 : 10 * std::log10(energy / noise);
      if (snr > best) {
        best = snr;
        bestLag = currentLag + d;
      }
    }
    if (best > 10) {
      currentLag = bestLag;
    }
    snrs.push_back(best);
  }
  if (snrs.empty()) {
    return -100;
  }
  std::sort(snrs.begin(), snrs.end());
  return snrs[snrs.size() / 2];
}

double EnvelopeCorrelation(const std::vector<int16_t>& reference, const std::vector<int16_t>& received, int rate,
                           int lag) {
  std::vector<int16_t> shifted;
  if (size_t(lag) < received.size()) {
    shifted.assign(received.begin() + lag, received.end());
  }
  return Pearson(Envelope(reference, rate), Envelope(shifted, rate), 0);
}

} // namespace mediaengine::test
