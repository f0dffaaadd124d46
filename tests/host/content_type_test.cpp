/*
 * Checks the two ways of finding a content type: sniff_content_type looks at the leading bytes and
 * gives an empty result if it knows no signature, and content_type_by_name looks at the name and
 * always has an answer for these rows. Both tests are tables of inputs with the exact type
 * expected.
 */
#include "host/content_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace leafdock::assets {
namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ContentType, SniffsSignaturesBeforeNames) {
    // A tag counts only when a space or ">" follows it, so "<html" and "<abbr>" stay unknown.
    // Blanks may precede a tag but not "#!". Rows with zero bytes need the s suffix, as a plain
    // literal would end at the first zero. Two literals are split because a hex escape would
    // otherwise swallow the next letter, like the f of "ftyp".
    const std::pair<std::string, std::string_view> sniffed[] = {
        {"<!DOCTYPE html>", "text/html"},
        {" \t\r\n\f<!doctype HTML lang>", "text/html"},
        {"<html>", "text/html"},
        {"<HEAD ", "text/html"},
        {"<script>", "text/html"},
        {"<iframe ", "text/html"},
        {"<h1>", "text/html"},
        {"<div>", "text/html"},
        {"<font>", "text/html"},
        {"<table>", "text/html"},
        {"<a href=x>", "text/html"},
        {"<style>", "text/html"},
        {"<title>", "text/html"},
        {"<b>", "text/html"},
        {"<body>", "text/html"},
        {"<br>", "text/html"},
        {"<p>", "text/html"},
        {"<!-- x -->", "text/html"},
        {"<!--x-->", ""},
        {"<html", ""},
        {"<abbr>", ""},
        {"<htmlx>", ""},
        {"<?xml version=\"1.0\"?>", "text/xml"},
        {"#!/bin/sh\n", "text/x-shellscript"},
        {" #!/bin/sh\n", ""},
        {"\x89PNG\r\n\x1A\nrest", "image/png"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"GIF89a", "image/gif"},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"RIFF\x10\0\0\0WAVEfmt "s, "audio/x-wav"},
        {"%PDF-1.7", "application/pdf"},
        {"PK\x03\x04", "application/zip"},
        {"\x1F\x8B\x08\0"s, "application/gzip"},
        {"\0\0\0\x18"
         "ftypmp42"s,
         "video/mp4"},
        {"wOF2", "font/woff2"},
        {"\0asm\x01\0\0\0"s, "application/wasm"},
        {"\x7F"
         "ELF",
         "application/x-executable"},
        {"import{a}from\"./b.js\";", ""},
        {":root{}", ""},
        {"1:I[\"payload\"]", ""},
        {"", ""},
    };
    for (const auto& [content, type] : sniffed) {
        EXPECT_EQ(sniff_content_type(bytes_of(content)), type) << content;
    }
}

// Only the text after the last dot counts, or the whole name if it has none, so "css" is a style
// sheet. "a.tar.gz" is looked up as "gz" and "a.d/b" as "d/b"; neither is known, and unknown
// endings give text/html.
TEST(ContentType, MapsNamesByTheirLastPart) {
    const std::pair<std::string_view, std::string_view> by_name[] = {
        {"a.css", "text/css"},
        {"a.less", "text/css"},
        {"a.sass", "text/css"},
        {"a.styl", "text/css"},
        {"a.csv", "text/csv"},
        {"a.html", "text/html"},
        {"a.ico", "image/vnd.microsoft.icon"},
        {"a.js", "text/javascript"},
        {"a.mjs", "text/javascript"},
        {"a.json", "application/json"},
        {"a.jsonld", "application/ld+json"},
        {"a.mp4", "video/mp4"},
        {"a.bin", "application/octet-stream"},
        {"a.rtf", "application/rtf"},
        {"a.svg", "image/svg+xml"},
        {"a.txt", "text/plain"},
        {"css", "text/css"},
        {"a.tar.gz", "text/html"},
        {"a.d/b", "text/html"},
        {"", "text/html"},
    };
    for (const auto& [name, type] : by_name) {
        EXPECT_EQ(content_type_by_name(name), type) << name;
    }
}

}  // namespace
}  // namespace leafdock::assets
