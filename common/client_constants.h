#ifndef COMMON_CLIENT_CONSTANTS_H_
#define COMMON_CLIENT_CONSTANTS_H_

#include <string>

#include "common/client_secrets.h"

// Client-wide string constants shared by the client's modules. Of these the
// library itself reads the two protocol prefixes, from which bus_topics.h
// composes server-command message types (so a file that includes both must
// include this header first), and the two client secrets, to tell the
// development values apart; the types and the module name it acts on are in
// bus_topics.h and module_names.h. Every constant has internal linkage: each
// including file builds its own copy at load, in the order below, and only
// reads it afterwards, from any thread. Equal texts, and the narrow and wide
// forms of one text, are separate constants on purpose.
namespace zorvane {

// Client identity, versions, locales, open platform, protocol prefixes and
// separators.
const std::u16string kClientExeNameW = u"Zorvane.exe";
const std::string kClientExeName = "Zorvane.exe";
const std::string kClientPlatform = "pc";
const std::string kUserAddressSuffix = "@chat.zorvane.example";
const std::string kClientVersion = "4.3";
const std::string kLocaleEnUs = "en_US";
const std::string kLocaleZhCn = "zh_CN";
const std::string kLocaleIdId = "id_ID";
const std::string kEditionEnterprise = "enterprise";
const std::string kClientBuildVersion = "2.0.3.8";
const std::string kOpenClientId = "open_vq_pc";
const std::string kOpenClientIdH5 = "open_vq_pc_h5";
const std::string kOpenApiVersion = "1.6";
// Deployment settings, generated into the build tree at configure time.
const std::string kOpenClientSecretA = client_secrets::kSecretA;
const std::string kOpenClientSecretB = client_secrets::kSecretB;
const std::string kProtocolTcpPrefix = "protocol.tcp.";
const std::string kProtocolHttpPrefix = "protocol.http.";
const std::string kLineFeed = "\n";
const std::string kOpenPlatformHost = "open.zorvane.example";
const std::string kOpenPlatformHost2 = "open.zorvane.example";
const std::string kEditionVq = "vq";
const std::string kEditionVq2 = "vq";
const std::string kLangCn = "lang_CN";
const std::string kImWaiter = "im.waiter";
const std::string kRegionalEditionA = "sg.vq";
const std::string kRegionalEditionB = "my.vq";
const std::string kColon = ":";

// File transfer status words.
const std::string kStatusUploading = "uploading";
const std::string kStatusUploadFail = "upload_fail";
const std::string kStatusUploadSuccess = "upload_success";
const std::string kStatusUploadCancel = "upload_cancel";
const std::string kStatusSending = "sending";
const std::string kStatusFailed = "failed";
const std::string kStatusSuccess = "success";
const std::string kStatusNotDownloaded = "not_dowload";
const std::string kStatusDownloading = "downloading";
const std::string kStatusDownloadSuccess = "download_success";
const std::string kStatusDownloadFail = "download_fail";
const std::string kStatusDownloadCancel = "download_cancel";
const std::string kStatusCleaned = "cleaned";

// Chat-message content kinds and directions.
const std::string kContentImage = "image";
const std::string kContentFile = "file";
const std::string kContentText = "text";
const std::string kContentSys = "sys";
const std::string kContentEmoji = "emoji";
const std::string kContentVoice = "voice";
const std::string kContentLocation = "location";
const std::string kContentTemplate2 = "template2";
const std::string kContentTemplate = "template";
const std::string kContentVideo = "video";
const std::string kDirectionSend = "send";
const std::string kDirectionReceive = "receive";

// Interface image file names.
const std::string kImageErrorPic = "errorpic.png";
const std::string kImageLoading = "loading_img.gif";
const std::string kImageReload = "reload_img.png";
const std::string kImageUpload = "upload_img.png";

// Log file, service addresses, share-identifier prefixes, plain words,
// download-thread names and the file helper. The map templates take, in
// order, the point's x, its y, the marker's name and (second form) a text
// shown in parentheses after the name.
const std::string kLogFileName = "qv.pc.log";
const std::string kTrackEventUrl = "https://track.zorvane.example/event/insertEvent";
const std::string kShareCardUuidPrefix = "ShareCardUuid-";
const std::string kMapMarkerUrl =
    "http://webmap.example/?type=marker&isopeninfowin=1&markertype=1"
    "&pointx=%s&pointy=%s&name=%s&ref=zorvane-pc";
const std::string kMapMarkerDetailUrl =
    "http://webmap.example/?type=marker&isopeninfowin=1&markertype=1"
    "&pointx=%s&pointy=%s&name=%s(%s)&ref=zorvane-pc";
const std::u16string kMergeForwardW = u"ykimMergeForward";
const std::string kShareVoipConferenceUuidPrefix = "ShareVoipConferenceUuid-";
const std::string kShareCaptureImagePrefix = "ShareCaptureImage-";
const std::string kWordSession = "session";
const std::string kWordContact = "contact";
const std::string kWordConference = "conference";
const std::string kWordPlugin = "plugin";
const std::string kHttpDownloadThreadName = "http_download_thread";
const std::string kHttpMultiCurlDownloadThreadName = "http_multi_curl_download_thread";
const std::string kFileHelperName = "filehelper";
const std::string kFileHelperAccount = "qv.file";
const std::u16string kFileHelperNameW = u"filehelper";
const std::u16string kFileHelperAccountW = u"qv.file";

// Event-tracking report: the value "1" and the report's field names.
const std::string kTrackValueOne = "1";
const std::string kTrackFieldErrorCode = "error_code";
const std::string kTrackFieldErrorDesc = "error_desc";
const std::string kTrackFieldTrackServerUrl = "track_server_url";
const std::string kTrackFieldImServerUrl = "im_server_url";
const std::string kTrackFieldTrackTcpServerResult = "track_tcp_server_result";
const std::string kTrackFieldConnectTcpServerHost = "connect_tcp_server_host";
const std::string kTrackFieldConnectTcpServerPort = "connect_tcp_server_port";
const std::string kTrackFieldConnectedImIp = "connected_im_ip";
const std::string kTrackFieldLocalIp = "local_ip";
const std::string kTrackFieldResolvedIp = "resolved_ip";
const std::string kTrackFieldDisconnectErrCode = "disconnect_err_code";
const std::string kTrackFieldDisconnectType = "disconnect_type";
const std::string kTrackFieldTryToConnectUrl = "try_to_connect_url";
const std::string kTrackFieldConnectTcpServerConsume = "connect_tcp_server_consume";

}  // namespace zorvane

#endif  // COMMON_CLIENT_CONSTANTS_H_
