#include "platform/filtergraph.h"

#include "platform/codecreg.h"
#include "platform/mediaerrors.h"
#include "platform/mediahost.h"
#include "platform/textfield.h"

namespace platform {

HRESULT Pin::QueryPinInfo(PIN_INFO* info) const {
  if (!info) return E_POINTER;
  const media::PinDesc& d = graph_->PinAt(filter_, index_);
  info->pFilter = graph_->filters_[filter_].get();
  info->dir = d.direction == media::kPinOutput ? PINDIR_OUTPUT : PINDIR_INPUT;
  SetText(info->achName, d.name);
  return S_OK;
}

HRESULT Pin::ConnectedTo(const Pin** pin) const {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  const media::PinDesc& d = graph_->PinAt(filter_, index_);
  if (d.peerFilter < 0) return VFW_E_NOT_CONNECTED;
  *pin = &graph_->filters_[static_cast<std::size_t>(d.peerFilter)]->pins_[static_cast<std::size_t>(d.peerPin)];
  return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* mt) const {
  if (!mt) return E_POINTER;
  const media::PinDesc& d = graph_->PinAt(filter_, index_);
  if (d.peerFilter < 0) return VFW_E_NOT_CONNECTED;
  *mt = d.mediaType;
  return S_OK;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) const {
  if (!info) return E_POINTER;
  SetText(info->achName, graph_->graph_.filters[index_].name);
  return S_OK;
}

std::vector<const Pin*> BaseFilter::EnumPins(std::size_t max) const {
  std::vector<const Pin*> pins;
  for (std::size_t i = 0; i < pins_.size() && i < max; ++i) pins.push_back(&pins_[i]);
  return pins;
}

HRESULT GraphBuilder::RenderFile(const std::string& fileName) {
  if (rendered_) return E_FAIL;  // a graph renders once
  rendered_ = true;
  codecs::ApplyDisablingMarks();
  media::Writer w;
  w.U8(static_cast<uint8_t>(media::Request::Render));
  w.Text(fileName);
  std::vector<uint8_t> answer;
  const HRESULT hr = media::Call(w.bytes(), &answer);
  if (FAILED(hr)) {
    graph_.status = hr;
    return hr;
  }
  media::Reader r(answer);
  if (!media::Decode(r, &graph_)) {
    graph_ = media::RenderAnswer{};
    graph_.status = MF_E_HOST_PROTOCOL;
    return graph_.status;
  }
  if (FAILED(graph_.status)) {
    SetFrameworkMessage(graph_.status, graph_.message);
    graph_.filters.clear();
    return graph_.status;
  }
  for (std::size_t f = 0; f < graph_.filters.size(); ++f) {
    auto filter = std::make_unique<BaseFilter>();
    filter->graph_ = this;
    filter->index_ = f;
    filter->pins_.resize(graph_.filters[f].pins.size());
    for (std::size_t p = 0; p < filter->pins_.size(); ++p) {
      filter->pins_[p].graph_ = this;
      filter->pins_[p].filter_ = f;
      filter->pins_[p].index_ = p;
    }
    filters_.push_back(std::move(filter));
  }
  return graph_.status;
}

std::vector<const BaseFilter*> GraphBuilder::EnumFilters(std::size_t max) const {
  std::vector<const BaseFilter*> filters;
  for (std::size_t i = 0; i < filters_.size() && i < max; ++i) filters.push_back(filters_[i].get());
  return filters;
}

}  // namespace platform
