#pragma once

#include <curl/curl.h>

// The functions of the transfer library libcurl that this library calls, under their own names in a
// namespace of ours: each opens the library at its first use (curlloader.cpp) and forwards to
// the library's function of the same name. The library's own symbols are not defined here,
// so a program or test that links the library itself gets the real ones.
namespace lazy::curl {

CURLcode curl_global_init(long flags);
void curl_global_cleanup();
CURL *curl_easy_init();
void curl_easy_cleanup(CURL *curl);
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...);
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...);
const char *curl_easy_strerror(CURLcode code);
CURLM *curl_multi_init();
CURLMcode curl_multi_cleanup(CURLM *multi);
CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl);
CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl);
CURLMcode curl_multi_perform(CURLM *multi, int *running);
CURLMcode curl_multi_poll(CURLM *multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int *ready);
CURLMsg *curl_multi_info_read(CURLM *multi, int *left);
curl_slist *curl_slist_append(curl_slist *list, const char *text);
void curl_slist_free_all(curl_slist *list);
curl_mime *curl_mime_init(CURL *curl);
void curl_mime_free(curl_mime *mime);
curl_mimepart *curl_mime_addpart(curl_mime *mime);
CURLcode curl_mime_data(curl_mimepart *part, const char *data, size_t size);
CURLcode curl_mime_filedata(curl_mimepart *part, const char *path);
CURLcode curl_mime_filename(curl_mimepart *part, const char *name);
CURLcode curl_mime_type(curl_mimepart *part, const char *type);
CURLcode curl_mime_encoder(curl_mimepart *part, const char *encoding);
CURLcode curl_mime_headers(curl_mimepart *part, curl_slist *headers, int takeOwnership);

} // namespace lazy::curl
