#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "platform/error/error.h"
#include "platform/http/response_writer.h"
#include "platform/log/line_logger.h"
#include "platform/template/template.h"

namespace pelorid {

// The functions every page template may call, made once:
//   CurrentYear      the current calendar year in local time
//   ImgWidth icon    the icon's Width divided by 2, rounded toward zero
std::shared_ptr<const platform::tmpl::FuncMap> templateFuncs();

// The template `name` parsed from file `path` of assetFS(fromDisk). With `fromDisk`
// (SERVE_ASSETS_FROM_DISK on), the file is read and parsed at every call, so edits show at
// once; otherwise cachedTemplate. Fails when the file cannot be read or parsed.
std::expected<std::shared_ptr<const platform::tmpl::Template>, platform::Error> templateFromAsset(
    bool fromDisk, std::string_view path, std::string_view name);

// The template `name` of file `path` of the built-in tree, parsed once per process: the first parse
// stored under "path:name" stays, and concurrent first calls that both parsed use the stored one.
// Entries are never replaced or removed. Thread-safe.
std::expected<std::shared_ptr<const platform::tmpl::Template>, platform::Error> cachedTemplate(
    std::string_view path, std::string_view name);

// Answers with `status` and the page that `tmpl` makes from `data`, as "text/html;
// charset=utf-8". Should the template fail midway, the status stands and the line
// "server: could not generate output: ERROR" goes to `log` and to the end of the body.
void renderHTMLTemplate(platform::http::ResponseWriter& w, int status,
                        const platform::tmpl::Template& tmpl, const platform::tmpl::Value& data,
                        platform::log::LineLogger& log);

}  // namespace pelorid
