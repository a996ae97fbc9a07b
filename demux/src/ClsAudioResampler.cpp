#include "demux/ClsAudioResampler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kotessel::demux {

ConvertedFramePlan PlanConvertedFrame(bool runStart, int available, int wanted,
                                      const ConvertedFrameLimits& limits) noexcept {
  ConvertedFramePlan p;
  available = std::max(available, 0);
  wanted = std::max(wanted, 0);
  if (runStart || available < wanted) {
    // Keep the margin waiting: silence in front at a run's start, the last sample held later on.
    p.take = std::clamp(available - limits.margin, 0, wanted);
    (runStart ? p.lead : p.hold) = wanted - p.take;
  } else {
    p.take = wanted;
  }
  int rest = available - p.take;
  if (rest > limits.margin + limits.slack) {
    p.drop = rest - limits.margin;
    rest = limits.margin;
  }
  if (!runStart && std::abs(rest - limits.margin) > limits.deadband) p.compensate = limits.margin - rest;
  return p;
}

void ClsAudioResampler::SwrFree::operator()(SwrContext* s) const noexcept { swr_free(&s); }

ClsAudioResampler::ClsAudioResampler() = default;
ClsAudioResampler::~ClsAudioResampler() = default;

void ClsAudioResampler::Reset() noexcept {
  m_swr.reset();
  m_inRate = m_inChannels = m_outRate = m_outChannels = 0;
  m_runStarted = false;
  m_waiting.clear();
}

bool ClsAudioResampler::Start(int inRate, int inChannels, int outRate, int outChannels) {
  Reset();
  if (inRate <= 0 || inChannels <= 0 || outRate <= 0 || outChannels <= 0) return false;
  AVChannelLayout inLayout, outLayout;
  av_channel_layout_default(&inLayout, inChannels);
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* swr = nullptr;
  const int made = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout, AV_SAMPLE_FMT_S16,
                                       inRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  m_swr.reset(swr);
  if (made < 0 || !m_swr || swr_init(m_swr.get()) < 0) {
    m_swr.reset();
    return false;
  }
  m_inRate = inRate;
  m_inChannels = inChannels;
  m_outRate = outRate;
  m_outChannels = outChannels;
  m_lastGiven.assign(static_cast<size_t>(outChannels), 0);
  return true;
}

bool ClsAudioResampler::Convert(const int16_t* in, int inSamples, int inRate, int inChannels, int16_t* out,
                                int outSamples, int outRate, int outChannels) {
  const size_t outValues = static_cast<size_t>(std::max(outSamples, 0)) * static_cast<size_t>(std::max(outChannels, 0));
  const bool sameRun =
      m_swr && inRate == m_inRate && inChannels == m_inChannels && outRate == m_outRate && outChannels == m_outChannels;
  if (!sameRun && !Start(inRate, inChannels, outRate, outChannels)) {
    std::memset(out, 0, outValues * sizeof(int16_t));
    return false;
  }
  const size_t channels = static_cast<size_t>(outChannels);
  int got = 0;
  if (in && inSamples > 0) {
    // A call without input would flush the converter, ending the run's continuity.
    const int room = swr_get_out_samples(m_swr.get(), inSamples);
    if (room >= 0) {
      // Room for a stretch in progress too.
      m_scratch.resize(static_cast<size_t>(room + kLimits.slack) * channels);
      uint8_t* to = reinterpret_cast<uint8_t*>(m_scratch.data());
      const uint8_t* from = reinterpret_cast<const uint8_t*>(in);
      got = swr_convert(m_swr.get(), &to, room + kLimits.slack, &from, inSamples);
    }
    if (room < 0 || got < 0) {
      Reset();
      std::memset(out, 0, outValues * sizeof(int16_t));
      return false;
    }
  }
  m_waiting.insert(m_waiting.end(), m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(got * channels));

  const ConvertedFramePlan plan =
      PlanConvertedFrame(!m_runStarted, static_cast<int>(m_waiting.size() / channels), outSamples, kLimits);
  m_runStarted = true;
  int16_t* to = out;
  to = std::fill_n(to, static_cast<size_t>(plan.lead) * channels, int16_t{0});
  const auto taken = m_waiting.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(plan.take) * channels);
  to = std::copy(m_waiting.begin(), taken, to);
  if (plan.take > 0) std::copy(taken - static_cast<std::ptrdiff_t>(channels), taken, m_lastGiven.begin());
  for (int i = 0; i < plan.hold; ++i) to = std::copy(m_lastGiven.begin(), m_lastGiven.end(), to);
  m_waiting.erase(m_waiting.begin(), taken + static_cast<std::ptrdiff_t>(static_cast<size_t>(plan.drop) * channels));
  // Only a converter that resamples can stretch; asking one that does not would restart it.
  if (plan.compensate != 0 && m_inRate != m_outRate)
    swr_set_compensation(m_swr.get(), plan.compensate, std::max(outSamples, 1) * kCompensationFrames);
  return true;
}

}  // namespace kotessel::demux
